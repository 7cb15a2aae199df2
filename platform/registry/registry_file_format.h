#pragma once

// The registry's file: the text the Windows registry editor exports
// ("Windows Registry Editor Version 5.00", [key] sections, "name"=data lines).

#include "platform/registry/registry_tree.h"

#include <string>
#include <string_view>

namespace platform {

// The file's bytes as text: UTF-8 (with or without its mark), or UTF-16LE when
// the file starts with that byte-order mark, as files exported on Windows do.
std::u16string DecodeRegistryFile(std::string_view bytes);
// As DecodeRegistryFile; false when some bytes are not valid in the file's
// encoding (a stray byte, a lone surrogate, an odd last byte), so that saving
// the text back would change them.
bool DecodeRegistryFileExactly(std::string_view bytes, std::u16string& text);

// Applies the text to the tree: sections create their keys, "[-key]" deletes
// a key with everything below it, "name"=- deletes a value. Anything not
// understood is skipped; the result is false when something was.
bool ImportRegistryText(std::u16string_view text, RegistryTree& tree);

// The whole tree as export text: every key that exists gets a section, so
// empty keys survive a reload; hives appear only where they hold something.
std::u16string ExportRegistryText(const RegistryTree& tree);

// Names the file gives back exactly as they went in: every surrogate paired
// (the file is UTF-8), and for keys, whose names stand on their section's
// line, no line break.
bool FileCanHoldKeyName(std::u16string_view name);
bool FileCanHoldValueName(std::u16string_view name);

// One key and everything below it, headed like a file, so it can be imported
// again. fullPath is the key's path with its hive ("HKEY_CURRENT_USER\Software").
std::u16string ExportRegistryKey(std::u16string_view fullPath, const RegistryKey& key);

} // namespace platform
