#pragma once

#include <QByteArray>

// The normal answer of a path turned into a hostile one that still looks
// like an answer: what a broken back office, a proxy that rewrites pages or a
// line that mangles bytes would hand the workstation. Each function returns
// the answer unchanged when it has nothing to spoil (an answer without
// numbers has no number to turn into a text).
namespace hostile {

// JSON that does not parse: closing brackets dropped and a stray opening,
// so every answer (JSON or text) loses its structure.
QByteArray malformed_json(const QByteArray& body);
// Values of the wrong type: in a JSON object line every value changes its
// type (a text becomes an array, a number a text, ...); elsewhere every
// number becomes a word.
QByteArray wrong_types(const QByteArray& body);
// Numbers far beyond any column (30 nines), JSON texts of 64 KB.
QByteArray huge_values(const QByteArray& body);
// Every lower-case name (tables, columns, answer words) made unknown.
QByteArray unknown_names(const QByteArray& body);
// Every lower-case name turned into an SQL injection attempt.
QByteArray sql_names(const QByteArray& body);
// Each line after the first sent twice (rows with the same change marker
// twice); a one-line answer repeats each of its ";" elements (upload ids).
QByteArray duplicate_markers(const QByteArray& body);
// Each line after the first loses its last ";" field (a row without its
// change marker); a one-line answer loses its last element (an upload id).
QByteArray missing_markers(const QByteArray& body);

} // namespace hostile
