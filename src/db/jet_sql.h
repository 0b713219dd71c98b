#pragma once
// The Jet SQL dialect on SQLite: the functions and the small rewrites that let
// the register run the query texts the tool builds (Format, LTrim, LIKE with
// '*', TOP n).
#include <string>
#include <string_view>

struct sqlite3;

namespace vx {

// Jet LIKE: '*' any run, '?' one character, '#' one digit, "[...]" one of a
// list or range ("[!...]" none of it); letters compare without regard to case
// (ASCII). The whole text must match. An unclosed '[' is a plain character.
bool JetLike(std::string_view pattern, std::string_view text);

// Jet Format of a date (OLE automation date) with tokens yyyy yy mm m dd d hh h
// nn n ss s (any case; "mm" after an hour token means minutes); every other
// character is copied. Empty for a value outside the calendar.
std::string JetFormatDate(double oleDate, std::string_view format);

// "SELECT TOP n ..." becomes "SELECT ... LIMIT n"; any other text is returned as is.
std::string RewriteTop(std::string_view sql);

// Registers Format(value, format) and the two-argument like() on a connection.
// Returns the SQLite result code.
int RegisterJetFunctions(sqlite3* db);

}  // namespace vx
