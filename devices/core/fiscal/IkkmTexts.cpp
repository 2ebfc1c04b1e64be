/*
 * Turns a raw answer from the iKKM device into the text shown to the person. A trimmed empty
 * answer gives the no-connection message, and text that is no integer gives a message quoting it.
 * Zero or any positive number gives "ok", and each negative code gets its fixed message, with the
 * whole range -100 to -199 sharing one. Callers tell success from failure by comparing the result
 * with "ok".
 */
#include "IkkmTexts.h"

QString ikkm_error_text(const QString& answer)
{
    const QString text = answer.trimmed();
    if (text.isEmpty())
        return ikkm_texts::no_connection;
    bool number = false;
    const qlonglong code = text.toLongLong(&number);
    if (!number)
        return QStringLiteral("iKKM:") + text + QStringLiteral("\r\n'") + text
            + QStringLiteral("' не является целым числом");
    // Zero and every positive number both give "ok", so a new key returned for a receipt, such as
    // "123456", reads as success just like a ready device's "0".
    if (code >= 0)
        return QStringLiteral("ok");
    // The range is tested before the switch because a case label cannot cover a span: -150 lands
    // here, while -99 still reaches its own case.
    if (code <= -100 && code >= -199)
        return QStringLiteral("Ккм заблокирован ОФД см документацию ОФД (отнять100)");
    switch (code) {
    case -1:
        return QStringLiteral("Неверный web-api ключ! Нужно настроить новый ключ для iKKM. Для настройки выключите "
                              "web-кассу на iKKM, после выключения, в верхней части настроек Web-кассы отобразится "
                              "\"Web-api ключ\", впишите этот ключ в поле API-ключ.");
    case -2: return QStringLiteral("Происходит регистрация повторите запрос позже!");
    case -3: return QStringLiteral("Смена привысила 24 часа! Необходимо закрыть смену! (выполняется на iKKM)");
    case -4: return QStringLiteral("Оффлайн период более 72 часов! Нужно решить проблему связи и разблокировать ккм");
    case -5: return QStringLiteral("Низкий заряд батареи ккм! Нужно зарядить ккм.");
    case -6: return QStringLiteral("Принтер не готов! Нужно проверить бумагу.");
    case -7: return QStringLiteral("Ошибка запроса проверьте передаваемые параметры");
    case -8: return QStringLiteral("Ошибка метода! Только /api или /apicheck");
    case -9: return QStringLiteral("Ошибка значений параметров! Передавать только цифры (кроме параметра print)");
    case -10: return QStringLiteral("Значение cash меньше sale (buy…) проверьте логику работы с API");
    case -11: return QStringLiteral("Смена открыта другим кассиром закрыть смену");
    case -12:
        return QStringLiteral("Значение cash меньше чем расчетная итоговая сумма может возникнуть если налог "
                              "насчитывается поверх суммы");
    case -99: return QStringLiteral("Ошибка iKKM смотрите журнал событий на iKKM");
    // Codes without their own text, such as -13 or -200, get the generic text with the trimmed
    // code, so no negative answer ever comes out as "ok".
    default: return QStringLiteral("iKKM: код ") + text;
    }
}
