#pragma once

#include <QString>

// Employee codes and point passwords are never stored as typed: the back
// office keeps a salted, repeated MD5 form, and the workstation derives the
// same form from what is typed to compare. The salts are the installation's.

QString md5_hex(const QString& text); // lower-case hex digest of the text's UTF-8 bytes

// lower(saltB + md5(lower(md5(saltA + lower(md5(code))))))
QString derive_employee_code(const QString& code, const QString& salt_a, const QString& salt_b);

// lower(md5(saltA + lower(md5(password))))
QString derive_point_password(const QString& password, const QString& salt_a);
