// Small text routines shared by the configuration files, the answer parsers
// and the translation of asynchronous controller lines: character
// replacement and splitting into a caller-sized parts array.
#pragma once

#include <bitset>
#include <span>
#include <string>
#include <string_view>

// A set of 8-bit character codes.
using TCharSet = std::bitset<256>;
TCharSet MakeCharSet(std::string_view chars);

// A copy of the text with every `find` replaced by `put`.
std::string ReplaceChar(std::string_view text, char find, char put);

// Splits at every separator: each separator ends one part (the text since the
// previous one, possibly empty); the text after the last separator is one
// more part only when that separator is neither the first nor the last
// character.  A text without separator gives no parts (count 0); an empty
// text sets part 0 to "".  Parts beyond the array's size are not written and
// not counted.
void SplitString(std::span<std::string> parts, std::string_view text, int& count, char separator);

// Splits at any character of the set except in the last position; the rest
// after the last separator is the final part.  No separator gives count 0.
// When the array is full, its last entry takes the rest of the text.
void SplitStringBySet(std::span<std::string> parts, std::string_view text, int& count,
                      const TCharSet& separators);
