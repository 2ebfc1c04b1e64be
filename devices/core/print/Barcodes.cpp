#include "Barcodes.h"

#include <zint.h>

#include <memory>

namespace barcodes {

bool symbology_from_name(const QString& name, Symbology* symbology)
{
    const QString n = name.toLower();
    if (n == QLatin1String("code128") || n == QLatin1String("barcode"))
        *symbology = Symbology::Code128;
    else if (n == QLatin1String("ean13"))
        *symbology = Symbology::Ean13;
    else if (n == QLatin1String("qr"))
        *symbology = Symbology::Qr;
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
    }
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0; // documents print the text themselves where they want it
    symbol->scale = 0.5f; // one pixel per module
    const QByteArray data = text.toUtf8();
    const int result = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                                  int(data.size()), 0);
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
