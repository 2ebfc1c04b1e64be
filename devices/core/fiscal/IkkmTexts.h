#pragma once

#include <QString>

// What the iKKM device's answer means for the person: "ok" for a ready device
// or a successful operation (0 or a positive number), else the message for
// its code. No answer ≤ 0 is ever taken for success: a code without a text of
// its own gives "iKKM: код " and the code.
QString ikkm_error_text(const QString& answer);

namespace ikkm_texts {
inline const QString no_connection = QStringLiteral(
    " Нет связи с устройством iKKM! Возможно iKKM выключен или на iKKM не запущен сервис \"Web-касса\"");
inline const QString card_failed = QStringLiteral("iKKM: Не удалось принять оплату картой");
inline const QString other_payment = QStringLiteral("Нельзя оплатить счет другим типом оплаты использую iKKM");
inline const QString need_address = QStringLiteral("Введите ip адрес iKKM устройства!");
inline const QString need_key = QStringLiteral("Введите api-ключ iKKM устройства!");
inline const QString connected = QStringLiteral("Подключение с iKKM успешно установлено!");
// The device took the receipt (it no longer knows the key it was sent with)
// but its answer, the new key, was lost.
inline const QString key_lost = QStringLiteral(
    "iKKM принял чек, но ответ с новым web-api ключом потерян. Чек пробит, повторно его пробивать не нужно. "
    "Для дальнейшей работы настройте новый ключ iKKM: выключите web-кассу на iKKM, впишите отображенный "
    "\"Web-api ключ\" в поле API-ключ и нажмите \"Тест iKKM\".");
// No answer to the receipt and none to the check after it.
inline const QString receipt_in_doubt = QStringLiteral(
    "Нет ответа от iKKM на чек, и iKKM не отвечает на проверку. Неизвестно, пробит ли чек: оплата будет сверена "
    "с iKKM, когда он ответит.");
} // namespace ikkm_texts
