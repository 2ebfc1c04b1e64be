/*
 * Turns a barcode text and a chosen symbology into a QImage through libzint. symbology_from_name
 * maps a configured name to the enum, and is_ean decides how a Product code is drawn. render
 * creates a zint symbol, sets its type and drawing options, and encodes the text into zint's RGB
 * bitmap. It then copies that bitmap pixel by pixel into the image.
 */
#include "Barcodes.h"

#include <zint.h>

#include <memory>

namespace barcodes {

namespace {

// A goods number of EAN length: 7 or 12 digits get their check digit added,
// 8 or 13 carry it.
bool is_ean(const QString& text)
{
    const qsizetype n = text.size();
    // Only the four EAN lengths get to the digit check, so for example "12345" fails at once.
    if (n != 7 && n != 8 && n != 12 && n != 13)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

// Matching ignores case, so "QR" and "Code128" are accepted. On false, `*symbology` is left as it
// was.
bool symbology_from_name(const QString& name, Symbology* symbology)
{
    const QString n = name.toLower();
    if (n == QLatin1String("code128") || n == QLatin1String("barcode"))
        *symbology = Symbology::Code128;
    else if (n == QLatin1String("ean13"))
        *symbology = Symbology::Ean13;
    else if (n == QLatin1String("qr"))
        *symbology = Symbology::Qr;
    else if (n == QLatin1String("product"))
        *symbology = Symbology::Product;
    else
        return false;
    return true;
}

QImage render(Symbology symbology, const QString& text, QString* error)
{
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("Пустой текст штрихкода");
        return {};
    }
    // The deleter frees the zint symbol on every return below, the error returns included.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) {
        if (error)
            *error = QStringLiteral("Не удалось создать штрихкод");
        return {};
    }
    switch (symbology) {
    case Symbology::Code128: symbol->symbology = BARCODE_CODE128; break;
    case Symbology::Ean13: symbol->symbology = BARCODE_EANX; break;
    case Symbology::Qr: symbol->symbology = BARCODE_QRCODE; break;
    case Symbology::Product:
        // For example, "4601234567890" (13 digits) becomes EANX_CHK, so zint verifies the given
        // digit. "460123456789" (12 digits) becomes EANX and gets a check digit added. "A-17"
        // falls back to Code 128.
        if (!is_ean(text))
            symbol->symbology = BARCODE_CODE128;
        else // with a check digit given, it is verified
            symbol->symbology = text.size() == 8 || text.size() == 13 ? BARCODE_EANX_CHK : BARCODE_EANX;
        break;
    }
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0; // documents print the text themselves where they want it
    symbol->scale = 0.5f; // one pixel per module
    const QByteArray data = text.toUtf8();
    const int result = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                                  int(data.size()), 0);
    // Results below ZINT_ERROR are only warnings and still give a picture.
    if (result >= ZINT_ERROR || !symbol->bitmap) {
        if (error)
            *error = QString::fromUtf8(symbol->errtxt);
        return {};
    }
    QImage image(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB32);
    const unsigned char* pixel = symbol->bitmap;
    for (int y = 0; y < symbol->bitmap_height; ++y) {
        for (int x = 0; x < symbol->bitmap_width; ++x, pixel += 3)
            image.setPixel(x, y, qRgb(pixel[0], pixel[1], pixel[2]));
    }
    return image;
}

} // namespace barcodes
