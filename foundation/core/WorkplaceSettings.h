#pragma once

#include <QDateTime>
#include <QString>

// The settings record of this workplace, from three sources: the automated
// point's row (s_automated_point, set in the back office), the account's
// module switches (c_base) and the workstation's own options (the settings
// store). Loaded at start and after every synchronisation; every screen
// reads it, none writes it. Names are those of the columns and options.
struct WorkplaceSettings
{
    // --- identity -----------------------------------------------------------
    QString point_name;
    QString workplace_name;
    bool is_sync_workplace = false;
    bool configuration_missing = true;

    // --- group A: the automated point ---------------------------------------
    int use_FR = 0;
    int menu_id = 0;
    int menu_root_id = 0;
    int cash_id = 0;
    int slip_id = 0;
    int cash_client_id = 0;
    QString cash_client_name;
    int slip_client_id = 0;
    double service_percent = 0; // percent
    int use_service_percent = 0;
    int printsubord = 0;
    int printsubordinfastfood = 0;
    int printorder = 0;
    int printorderpay = 0;
    int zreportonclose = 0;
    int askCount = 0;
    QString pwdexit;
    int use_location = 0;
    int use_choose_table = 0;
    int ask_guset_count = 0;
    int waitercantakepayment = 0;
    int useCumulativeSystem = 0;
    int useChangePrice = 0;
    int delete_orders = 0;
    int useTableDesign = 0;
    int search_in_menu = 0;
    int warehouseid = 0;
    int with_gifts = 0;
    int giftpaytype = 0;
    int warn_about_remains = 0;
    int block_zero_sale = 0;
    int alwaysUseNote = 0;
    int old_price_id = 0;
    QDateTime jTimeStart, jTimeEnd;
    int jTimeStart_hour = 0, jTimeEnd_hour = 0;
    int useURV = 0;
    int idpointurv = 0;
    int sell_price_id = 0; // a negative value in the database reads as 0
    int buy_price_id = 0;
    int rememberAboutDiscount = 0;
    int switchOffCompAfterClose = 0;
    int cash_can_change_order = 0;
    int defaultFolderDuringAddClient = 0;
    int choose_price_type_front = 0;
    int not_allow_negative_remains_sale = 0;
    int materialsSumMoreServiceSum = 0;
    int allowdividepaytype = 0;
    int urv_location = 0;
    int urv_point_location = 0;
    bool switch_off_at_exit = false; // switchOffCompAfterClose, else the option offComp

    // --- group B: account modules and c_base values ---------------------------
    bool m_usediscount = false;
    bool m_usedeposit = false;
    bool m_usegifts = false;
    bool m_usecertificate = false;
    bool m_usetarifs = false;
    bool m_usechats = false;
    bool m_useurvr = false;
    bool m_useegais = false;
    QString base_script_version;
    bool cookreadytoscreen = false;
    bool useFRLikePrinter = false;
    int is_remains_actual = 1;
    QString web_kassa_domen;

    // --- group C: workstation options -----------------------------------------
    bool offComp = false;
    QString cash_control_ip, cash_control_port;
    QString prefix_w = QStringLiteral("22");
    QString prefix_c = QStringLiteral("21");
    bool prnt_full_check = false;
    int print_tax = 0;
    int tax_percent = 12;
    int save_loc_check = 0;
    int btn_h = 80, btn_w = 125, btn_size = 14;
    QString btn_font = QStringLiteral("Arial");
    bool search_in_global = false;
    bool dont_close_waiter_form = false;
    bool windowed = false;
    int default_lang = 0;
    int not_print_null_pos = 0;
    bool sum_discount_panel = false;
    bool tuvis_plg = false, smartplaza_plg = false, loyalty_plg = false, sposterminal_plg = false;
    bool only_shtrih = false;
    bool show_hide_panel_trf = false;
    bool addornew = false;
    int which_fr_use = 0;
    int micro_F = 0; // option "micro-F"
    int round_sale = 0;
    int format_sale = 0;
    int slim = 0, slimpr = 0;
    int slim_massa = 0, slim_massa2 = 0;
    bool massa_k_com_or_ip = false;
    QString massa_k_com, massa_k_ip = QStringLiteral("192.168.0.132");
    int massa_slim_div = 3;
    QString stickerPrinter;
    int frac_count = 0;
    int displ_b = 0;
    int print_guest_count = 0;
    int search_by_plu = 0;
    int few_orders = 0, few_orders_max = 5;
    int use_posua = 0;
    bool chat = false;
    bool paper_58 = false;
    QString default_printer, default_printer_final, default_printer_sub;
    bool print_note_in_order = false;
    bool not_print_combo_staff = false;
    bool not_print_precheck_ff = false;
    bool preorder_client_inf = false, preorder_client_sum = false;
    bool sub_order_emp_client = false;
    bool client_photo = false, client_credit = false;
    bool tarif_end_session_message = false;
    bool print_barcode_session = false;
    bool HideBarcode = false, HideGuest = false, HideObject = false, HideService = false, HideDiscount = false;
    bool showModal = false;
    int menuType = 0;
    int prefixMode = 0;
};
