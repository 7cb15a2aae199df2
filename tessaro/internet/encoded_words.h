#pragma once

// Header texts of mail: encoded words ("=?" charset "?" Q or B "?" text "?=")
// read into wide text when mail is received and written when it is sent, and
// address lists cut into entries of display name and address.

#include <string>
#include <string_view>
#include <vector>

// Wide text with every encoded word decoded. A word ends at the first blank,
// CR or LF; it is read in the code page of its charset, in the ANSI code page
// when the charset is unknown, and gives nothing when that conversion fails.
// Text around the words is read in the ANSI code page; the folds written by
// EncodeRawString (CR LF TAB, and the LF TAB of older writers) go, other
// white space between words stays.
std::u16string DecodeRawString(std::string_view text);
// The text in the ANSI code page, then decoded as above.
std::u16string DecodeRawString(const std::u16string& text);

// The bytes of one encoded word (quoted-printable or base64, the letter in
// either case; in Q text "_" is a blank). Other text comes back unchanged.
std::string fDecodeRawString(std::string_view word);

// "=?UTF-8?B?" words of at most 75 characters, each holding at most 30 UTF-16
// code units and only whole characters, joined by CR LF TAB; "" for "".
std::string EncodeRawString(std::u16string_view text);

// One address entry: "Name" <address>, Name <address>, <address> or address.
// Both outs are always overwritten; without "<" both get the whole text.
void ParseDest(std::string_view text, std::u16string& name, std::u16string& address);

// The entries of an address-list value in header order, cut at commas that do
// not stand inside a quoted display name; entries are not trimmed.
std::vector<std::string> ParseDestList(std::string_view value);
