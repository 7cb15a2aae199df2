#pragma once

// Settings of the build that several services share: the program's built-in AES key and
// the web addresses of the maker's sites. Each is set once, in this folder's CMakeLists.txt
// (the support host in the catalogue's).

#include <array>
#include <string>

// The 16-byte AES-128 key of the encrypted command line and of the option values stored
// with the built-in key.
const std::array<unsigned char, 16>& BuiltInAesKey();

std::u16string RedirectBaseAddress();      // redirect host + "/logiciel/redirect/"
std::u16string WelcomeScreenBaseAddress(); // welcome host + "/onlineservices/welcomescreen/"
std::u16string MovieBaseAddress();         // support host + "/client/flashanim/"
std::u16string FrenchWebSiteAddress();
std::u16string InternationalWebSiteAddress();
