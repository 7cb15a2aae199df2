#!/usr/bin/env python3
"""Checks the message catalogue's data files and turns them into C++ tables.

    generate_catalogue.py --data DIR --out DIR   check, then write catalogue_<language>.cpp
    generate_catalogue.py --list-languages       print the language stems, one a line

The data format is described in catalogue/README.md. When the data breaks a rule
the script prints one "file:line: fault" line per fault, writes nothing and exits
with status 1, so the build stops there.
"""

import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "cmake"))
from text_data import TextFileFault, cpp_u16_pieces, read_utf8_text  # noqa: E402

# Stem of the data file, then the table and the lookup function under the names
# the program calls them by. English comes first: the others are checked against it.
LANGUAGES = [
    ("en", "EnglishCatalogueTable", "LoadEnglishCatalogueString"),
    ("ar", "ArabicCatalogueTable", "LoadArabicCatalogueString"),
    ("cs", "CzechCatalogueTable", "LoadCzechCatalogueString"),
    ("da", "GetRawCatalogueText_da", "GetCatalogueText_da"),
    ("nl", "GetRawCatalogueText_nl", "GetCatalogueText_nl"),
    ("fr", "GetRawCatalogueText_fr", "GetCatalogueText_fr"),
    ("de", "GetRawCatalogueText_de", "GetCatalogueText_de"),
    ("it", "GetRawCatalogueText_it", "GetCatalogueText_it"),
    ("ja", "GetRawCatalogueText_ja", "GetCatalogueText_ja"),
    ("ko", "GetRawCatalogueText_ko", "GetCatalogueText_ko"),
    ("no", "GetRawCatalogueText_no", "GetCatalogueText_no"),
    ("pl", "LoadPolishRawString", "LoadPolishString"),
    ("pt", "LoadPortugueseRawString", "LoadPortugueseString"),
    ("ru", "LoadRussianRawString", "LoadRussianString"),
    ("zh_CN", "LoadChineseSimplifiedRawString", "LoadChineseSimplifiedString"),
    ("es", "GetRawCatalogueText_es", "GetCatalogueText_es"),
    ("sv", "GetRawCatalogueText_sv", "GetCatalogueText_sv"),
    ("zh_TW", "GetRawCatalogueText_zh_TW", "GetCatalogueText_zh_TW"),
    ("tr", "GetRawCatalogueText_tr", "GetCatalogueText_tr"),
]

LANGUAGE_STEMS = frozenset(stem for stem, _, _ in LANGUAGES)

HIGHEST_ID = 4692

# In the order of the placeholder pass; bit i of an entry's mask stands for PLACEHOLDERS[i].
PLACEHOLDERS = ["%PRODUCTNAME%", "%KEYNAME%", "%CUSTOMERNAME%", "%DATASOURCE%", "%TOLVANE_CONTACT_LINK%"]

# Beyond printable ASCII, CR, LF and tab, a text may hold these marks in any language...
SHARED_MARKS = "\u00A9\u00AE\u2122\u2013\u2014\u2018\u2019\u201C\u201D\u201E\u00AB\u00BB\u2022\u20AC\u2003"
# ...and the letters of its own script. A letter of another script is a pasting slip.
LATIN_1_LETTERS = "".join(chr(c) for c in range(0xC0, 0x100) if c not in (0xD7, 0xF7))
SCRIPTS = {
    "en": "",
    "ar": "".join(chr(c) for c in range(0x0600, 0x0700)),
    "cs": "áéíóúýčďěňřšťůžÁÉÍÓÚÝČĎĚŇŘŠŤŮŽ",
    "da": "æøåéÆØÅÉ",
    "nl": "ëïéèüöáóêÉËÏÖÜ",
    # "ó" for the quoted "versión" of 0x0027.
    "fr": "àâäçéèêëîïôöùûüÿœæÀÂÄÇÉÈÊËÎÏÔÖÙÛÜŸŒÆó",
    "de": "äöüßÄÖÜéÉ",
    "it": "àèéìòùÀÈÉÌÒÙ",
    "no": "æøåéÆØÅÉ",
    "pl": "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ",
    "pt": "áâãàçéêíóôõúüÁÂÃÀÇÉÊÍÓÔÕÚ",
    "es": "áéíóúñüÁÉÍÓÚÑÜ¿¡",
    "sv": "åäöéÅÄÖÉ",
    "tr": "çğıöşüâîûÇĞİÖŞÜÂÎÛ",
    "ru": "".join(chr(c) for c in range(0x0400, 0x0460)),
}
for _cjk in ("ja", "ko", "zh_CN", "zh_TW"):
    SCRIPTS[_cjk] = None  # checked by ranges below
CJK_RANGES = {
    "ja": [(0x3000, 0x30FF), (0x4E00, 0x9FFF), (0xFF00, 0xFFEF), (0x2028, 0x2028)],
    "ko": [(0xAC00, 0xD7A3), (0x2026, 0x2026)],
    "zh_CN": [(0x3000, 0x303F), (0x4E00, 0x9FFF), (0xFF00, 0xFFEF), (0x2026, 0x2026)],
    "zh_TW": [(0x3000, 0x303F), (0x4E00, 0x9FFF), (0xFF00, 0xFFEF)],
}
# Left in a text by someone who meant to come back to it.
UNFINISHED_MARKERS = ["TODO", "FIXME", "TBD", "XXX", "TRANSLATE", "@@", "???"]
# A marker counts where it stands as a word of its own: "TODOS" is Spanish and Portuguese
# for "ALL", not a note.
UNFINISHED = [
    (marker, re.compile(r"(?<![^\W\d_])" + re.escape(marker) + r"(?![^\W\d_])")) for marker in UNFINISHED_MARKERS
]

SAME_AS_ENGLISH = "=en"
DOCUMENT = "@doc"

TOKEN = re.compile(r"%[A-Z][A-Z0-9_]*%")
# printf conversions as the program's formatter reads them (Windows rules), so that a
# translation with "%-d" or "%ls" where English has "%d" or "%s" is caught.
CONVERSION = re.compile(
    r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|I64|I32|I|w|z|j|t)?[diouxXcCsSfFeEgGaAnp])"
)
ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\", "s": " "}


class Faults:
    def __init__(self):
        self.lines = []

    def add(self, where, message):
        self.lines.append(f"{where}: {message}")

    def __bool__(self):
        return bool(self.lines)


def is_catalogue_id(value):
    """Ids are message numbers read as hexadecimal: every hex digit is 0-9."""
    return 0 <= value <= HIGHEST_ID and all(c in "0123456789" for c in f"{value:X}")


def parse_id(token):
    token = token.strip()
    if re.fullmatch(r"0[xX][0-9A-Fa-f]+", token):
        return int(token, 16)
    # ASCII digits only: Python's \d would also take Arabic-Indic or full-width ones.
    if re.fullmatch(r"[0-9]+", token):
        return int(token)
    return None


def parse_id_list(text, where, faults):
    """"0, 2-9, 0x0255-0x0263": a range holds only the catalogue ids inside it."""
    ids = set()
    for item in re.split(r"[,\s]+", text.strip()):
        if not item:
            continue
        bounds = re.split(r"\s*[-\u2013]\s*", item)
        if len(bounds) > 2:
            faults.add(where, f"bad range '{item}'")
            continue
        first = parse_id(bounds[0])
        last = parse_id(bounds[-1])
        if first is None or last is None or first > last:
            faults.add(where, f"bad id or range '{item}'")
            continue
        if first == last and not is_catalogue_id(first):
            faults.add(where, f"{item} is not a catalogue id")
            continue
        # Clamped, so that a range reaching far beyond the catalogue ends at once.
        ids.update(i for i in range(first, min(last, HIGHEST_ID) + 1) if is_catalogue_id(i))
    return ids


def strip_comment(line):
    return line.split("#", 1)[0]


def read_lines(path, faults):
    try:
        return read_utf8_text(path, "has CR characters; save it with LF line ends (write a CR in a text as \\r)")
    except OSError as error:
        faults.add(path, f"cannot read: {error.strerror}")
    except TextFileFault as fault:
        faults.add(f"{path}:{fault.line}", fault.message)
    return None


ALL_IDS = frozenset(i for i in range(HIGHEST_ID + 1) if is_catalogue_id(i))


def read_manifest(path, faults):
    """A language's id set, as its description gives it: "all", "all except <ids>" or <ids>.

    Returns None when the file does not exist."""
    if not path.exists():
        return None
    text = read_lines(path, faults)
    if text is None:
        return set()
    ids = set()
    excepting = False
    for number, line in enumerate(text.split("\n"), 1):
        where = f"{path}:{number}"
        content = strip_comment(line).strip()
        if content.startswith("all"):
            ids |= ALL_IDS
            content = content[len("all"):].strip()
        if content.startswith("except"):
            excepting = True
            content = content[len("except"):]
        listed = parse_id_list(content, where, faults)
        if excepting:
            ids -= listed
        else:
            ids |= listed
    return ids


class Exceptions:
    def __init__(self):
        self.literal_percent = set()
        # (language, id) -> the conversions, or the placeholders, that translation holds instead
        self.conversions = {}
        self.placeholders = {}
        # language -> ids whose written text happens to equal the English one
        self.same_as_english = {}
        # (language, id) -> the placeholders the pass replaces, where that list holds more
        # than the text does (a later step then fills what an earlier value brought in)
        self.expansions = {}
        self.expansion_rows = {}
        # (kind, language, id) -> where it is recorded, so that 0x0041 and 65 cannot both be
        self.rows = {}


def read_exceptions(path, faults):
    """literal-percent <ids> / conversions <language> <id> <conversions or -> /
    placeholders <language> <id> <placeholders or -> / expansion <language> <id> <placeholders>"""
    exceptions = Exceptions()
    text = read_lines(path, faults)
    if text is None:
        return exceptions
    for number, line in enumerate(text.split("\n"), 1):
        where = f"{path}:{number}"
        words = strip_comment(line).split()
        if not words:
            continue
        if words[0] == "literal-percent":
            exceptions.literal_percent |= parse_id_list(" ".join(words[1:]), where, faults)
            continue
        if words[0] in ("same-as-english", "conversions", "placeholders", "expansion") and len(words) >= 3:
            if words[1] not in LANGUAGE_STEMS:
                faults.add(where, f"unknown language '{words[1]}'")
                continue
        if words[0] == "same-as-english" and len(words) >= 3:
            exceptions.same_as_english.setdefault(words[1], set()).update(
                parse_id_list(" ".join(words[2:]), where, faults))
            continue
        if words[0] in ("conversions", "placeholders", "expansion") and len(words) >= 4:
            id_value = parse_id(words[2])
            if id_value is None or not is_catalogue_id(id_value):
                faults.add(where, f"{words[2]} is not a catalogue id")
                continue
            recorded = exceptions.rows.get((words[0], words[1], id_value))
            if recorded:
                faults.add(where, f"{words[0]} {words[1]} {id_value} already recorded at {recorded}")
                continue
            exceptions.rows[(words[0], words[1], id_value)] = where
            expected = [] if words[3:] == ["-"] else words[3:]
            if words[0] == "expansion":
                unknown = [token for token in expected if token not in PLACEHOLDERS]
                if unknown or not expected:
                    faults.add(where, f"an expansion list holds placeholders only, not {' '.join(unknown) or '-'}")
                    continue
                exceptions.expansions[(words[1], id_value)] = expected
                exceptions.expansion_rows[(words[1], id_value)] = where
                continue
            getattr(exceptions, words[0])[(words[1], id_value)] = expected
            continue
        faults.add(
            where,
            "expected 'literal-percent <ids>', 'conversions <language> <id> <conversions|->',"
            " 'placeholders <language> <id> <placeholders|->' or 'expansion <language> <id> <placeholders>'",
        )
    return exceptions


def unescape(field, where, faults):
    if field.startswith(" ") or field.endswith(" "):
        faults.add(where, "a leading or trailing blank must be written \\s")
        return None
    if "\t" in field:
        faults.add(where, "a tab inside a text must be written \\t")
        return None
    out = []
    index = 0
    while index < len(field):
        char = field[index]
        if char != "\\":
            out.append(char)
            index += 1
            continue
        code = field[index + 1] if index + 1 < len(field) else ""
        if code not in ESCAPES:
            faults.add(where, f"unknown escape '\\{code}' (use \\r \\n \\t \\\\ \\s)")
            return None
        out.append(ESCAPES[code])
        index += 2
    return "".join(out)


def check_text_form(text, where, faults):
    if not text:
        faults.add(where, "empty text")
        return
    if "\0" in text:
        faults.add(where, "holds a NUL character")
    for index, char in enumerate(text):
        if char == "\r" and text[index + 1 : index + 2] != "\n":
            faults.add(where, "a CR that is not followed by LF (line breaks are \\r\\n)")
            break
        if char == "\n" and (index == 0 or text[index - 1] != "\r"):
            faults.add(where, "an LF that is not preceded by CR (line breaks are \\r\\n)")
            break
    for token in TOKEN.findall(text):
        if token not in PLACEHOLDERS:
            faults.add(where, f"unknown placeholder {token}")


def conversions_of(text):
    """The printf conversions in order, and whether a percent sign stands alone."""
    stripped = TOKEN.sub("\x01", text)
    found = []
    position = 0
    while True:
        index = stripped.find("%", position)
        if index < 0:
            return found, False
        match = CONVERSION.match(stripped, index)
        if not match:
            return found, True
        found.append(match.group(0))
        position = match.end()


class Entry:
    def __init__(self, text, where, same_as_english=False):
        self.text = text
        self.where = where
        self.same_as_english = same_as_english


def read_language(stem, data_dir, faults):
    """Returns {id: Entry}, or None when the language has no data file."""
    path = data_dir / f"{stem}.cat"
    if not path.exists():
        return None
    text = read_lines(path, faults)
    if text is None:
        return {}
    entries = {}
    for number, line in enumerate(text.split("\n"), 1):
        where = f"{path}:{number}"
        if not line.strip() or line.startswith("#"):
            continue
        id_field, separator, field = line.partition("\t")
        if not separator:
            faults.add(where, "expected <id><TAB><text>")
            continue
        id_value = parse_id(id_field)
        if id_value is None or id_field != id_field.strip():
            faults.add(where, f"bad id '{id_field}'")
            continue
        if not is_catalogue_id(id_value):
            faults.add(where, f"{id_field} is not a catalogue id (0 to 4692, hexadecimal spelling all digits)")
            continue
        if id_value in entries:
            faults.add(where, f"id {id_value} already defined at {entries[id_value].where}")
            continue
        if field == SAME_AS_ENGLISH:
            if stem == "en":
                faults.add(where, "the English file cannot refer to English")
                continue
            entries[id_value] = Entry(None, where, same_as_english=True)
            continue
        if field == DOCUMENT:
            document = read_document(data_dir / "docs" / stem / f"{id_value}.txt", faults)
            if document is None:
                faults.add(where, f"no usable document docs/{stem}/{id_value}.txt")
                continue
            check_text_form(document, where, faults)
            entries[id_value] = Entry(document, where)
            continue
        value = unescape(field, where, faults)
        if value is None:
            continue
        check_text_form(value, where, faults)
        entries[id_value] = Entry(value, where)
    return entries


def read_document(path, faults):
    text = read_lines(path, faults)
    if text is None:
        return None
    if text.endswith("\n"):
        text = text[:-1]
    return text.replace("\n", "\r\n")


def check_id_set(entries, manifest, path, faults):
    for missing in sorted(manifest - set(entries)):
        faults.add(path, f"lacks id {missing} (0x{missing:04X}) of its id set")
    for extra in sorted(set(entries) - manifest):
        faults.add(entries[extra].where, f"id {extra} (0x{extra:04X}) is not in the language's id set")


def resolve_same_as_english(entries, english, faults):
    for id_value, entry in entries.items():
        if not entry.same_as_english:
            continue
        if id_value not in english:
            faults.add(entry.where, f"=en but English has no text for {id_value}")
            continue
        entry.text = english[id_value].text


def conversions_beside_plain_percent(text):
    """For a text that is never formatted: the conversions it holds, a percent sign before a
    blank or at the end being plain text ("% Complete", "99% of")."""
    stripped = TOKEN.sub("\x01", text)
    found = []
    for match in re.finditer("%", stripped):
        if stripped[match.start() + 1 : match.start() + 2] in ("", " "):
            continue
        conversion = CONVERSION.match(stripped, match.start())
        found.append(conversion.group(0) if conversion else "%")
    return found


def check_conversions(stem, entries, english, exceptions, faults):
    for id_value, entry in sorted(entries.items()):
        if entry.text is None:
            continue
        if id_value in exceptions.literal_percent:
            # Never formatted, so a plain percent sign is fine; a conversion here would be
            # shown as it stands, so none may be added.
            added = conversions_beside_plain_percent(entry.text)
            if added:
                faults.add(entry.where, f"conversions {' '.join(added)} in a text that is never formatted")
            continue
        found, stray = conversions_of(entry.text)
        if stray:
            faults.add(entry.where, "a percent sign that is neither a placeholder nor a conversion (write %% for one)")
            continue
        if stem == "en":
            continue
        if (stem, id_value) in exceptions.conversions:
            expected = exceptions.conversions[(stem, id_value)]
        elif id_value in english:
            expected, _ = conversions_of(english[id_value].text)
        else:
            continue
        if found != expected:
            faults.add(
                entry.where,
                f"conversions {' '.join(found) or 'none'} differ from English {' '.join(expected) or 'none'}",
            )


def in_script(stem, char):
    code = ord(char)
    if 0x20 <= code < 0x7F or char in "\r\n\t" or char in SHARED_MARKS:
        return True
    if stem in CJK_RANGES:
        return any(low <= code <= high for low, high in CJK_RANGES[stem])
    return char in SCRIPTS.get(stem, "")


def check_authored(stem, entries, english, exceptions, faults):
    """A written text is the language's own: in its script, finished, and not the English
    text copied (a text the language keeps in English is written =en)."""
    for id_value, entry in sorted(entries.items()):
        if entry.text is None or entry.same_as_english:
            continue
        stray = sorted({char for char in entry.text if not in_script(stem, char)})
        if stray:
            faults.add(entry.where, f"characters outside the script of {stem}: {' '.join(f'U+{ord(c):04X}' for c in stray)}")
        for marker, pattern in UNFINISHED:
            if pattern.search(entry.text):
                faults.add(entry.where, f"holds '{marker}', the mark of an unfinished text")
        if stem == "en" or id_value not in english:
            continue
        if entry.text == english[id_value].text and id_value not in exceptions.same_as_english.get(stem, set()):
            faults.add(entry.where, "the same text as English: write =en where the language keeps the English text")


def placeholders_of(text):
    return [token for token in PLACEHOLDERS if token in text]


def check_placeholders(stem, entries, english, exceptions, faults):
    """Each text holds the placeholders its English text holds (how often is the language's
    own affair), unless its description says otherwise and the exceptions record it."""
    if stem == "en":
        return
    for id_value, entry in sorted(entries.items()):
        if entry.text is None or id_value not in english:
            continue
        found = placeholders_of(entry.text)
        expected = exceptions.placeholders.get((stem, id_value), placeholders_of(english[id_value].text))
        if found != expected:
            faults.add(
                entry.where,
                f"placeholders {' '.join(found) or 'none'} differ from English {' '.join(expected) or 'none'}",
            )


def placeholder_mask(text):
    return sum(1 << bit for bit, token in enumerate(PLACEHOLDERS) if token in text)


def check_expansions(stem, entries, exceptions, faults):
    """An expansion list adds steps to the pass; it never drops one, or a placeholder of the
    text would be shown as it stands."""
    for (language, id_value), listed in exceptions.expansions.items():
        if language != stem:
            continue
        entry = entries.get(id_value)
        if entry is None or entry.text is None:
            faults.add(exceptions.expansion_rows[(language, id_value)], f"{stem} has no text for {id_value}")
            continue
        missing = [token for token in placeholders_of(entry.text) if token not in listed]
        if missing:
            faults.add(entry.where, f"the expansion list leaves out {' '.join(missing)}")


def utf16_length(text):
    return sum(2 if ord(char) > 0xFFFF else 1 for char in text)


def cpp_pieces(text, width=96):
    """The text as pieces of u"" literal source, each piece at most about width characters."""
    return cpp_u16_pieces(text, width)


def generated_header(source):
    return (
        f"// Generated from catalogue/data/{source} by catalogue/tools/generate_catalogue.py. Do not edit.\n"
        '#include "catalogue/catalogue.h"\n'
        '#include "catalogue/catalogue_table.h"\n\n'
    )


def table_source(stem, table_name, lookup_name, entries, expansions):
    ids = sorted(entries)
    # A namespace of each language's own: the languages compile in one batch.
    lines = [generated_header(f"{stem}.cat"), f"namespace table_{stem} {{\n\n",
             "constexpr catalogue_detail::CatalogueEntry kEntries[] = {\n"]
    for id_value in ids:
        text = entries[id_value].text
        pieces = cpp_pieces(text)
        literal = "\n         ".join(f'u"{piece}"' for piece in pieces)
        mask = placeholder_mask(text) | placeholder_mask(" ".join(expansions.get((stem, id_value), [])))
        lines.append(f"    // {id_value}\n    {{{literal},\n     {utf16_length(text)}, 0x{mask:02X}}},\n")
    lines.append("};\n\n")
    slots = [0] * (HIGHEST_ID + 1)
    for index, id_value in enumerate(ids, 1):
        slots[id_value] = index
    lines.append("constexpr std::uint16_t kSlots[catalogue_detail::kSlotCount] = {\n")
    for start in range(0, len(slots), 16):
        lines.append("    " + ", ".join(str(slot) for slot in slots[start : start + 16]) + ",\n")
    lines.append("};\n\n")
    lines.append("constexpr catalogue_detail::CatalogueTable kTable{kSlots, kEntries};\n\n")
    lines.append(f"}}  // namespace table_{stem}\n\n")
    lines.append(
        f"std::u16string {table_name}(std::uint32_t id, std::int32_t) {{\n"
        f"  return catalogue_detail::RawText(table_{stem}::kTable, id);\n}}\n\n"
        f"std::u16string {lookup_name}(std::uint32_t id, std::int32_t) {{\n"
        f"  return catalogue_detail::TextWithPlaceholders(table_{stem}::kTable, id);\n}}\n"
    )
    return "".join(lines)


def english_forwarding_source(stem, table_name, lookup_name):
    return (
        f"// Generated by catalogue/tools/generate_catalogue.py. Do not edit.\n"
        f"// catalogue/data/{stem}.cat does not exist yet: a language without a table serves English.\n"
        '#include "catalogue/catalogue.h"\n\n'
        f"std::u16string {table_name}(std::uint32_t id, std::int32_t reserved) {{\n"
        "  return EnglishCatalogueTable(id, reserved);\n}\n\n"
        f"std::u16string {lookup_name}(std::uint32_t id, std::int32_t reserved) {{\n"
        "  return LoadEnglishCatalogueString(id, reserved);\n}\n"
    )


def generate(data_dir, out_dir):
    faults = Faults()
    exceptions = read_exceptions(data_dir / "check_exceptions.txt", faults)

    languages = {}
    for stem, _, _ in LANGUAGES:
        languages[stem] = read_language(stem, data_dir, faults)
    english = languages["en"]
    if english is None:
        faults.add(data_dir / "en.cat", "missing: every other language is checked against English")
        english = {}

    for stem, _, _ in LANGUAGES:
        entries = languages[stem]
        if entries is None:
            continue
        manifest_path = data_dir / "ids" / f"{stem}.ids"
        manifest = read_manifest(manifest_path, faults)
        if manifest is None:
            faults.add(manifest_path, f"missing: the id set of {stem}.cat")
            continue
        check_id_set(entries, manifest, data_dir / f"{stem}.cat", faults)
        resolve_same_as_english(entries, english, faults)
        check_conversions(stem, entries, english, exceptions, faults)
        check_placeholders(stem, entries, english, exceptions, faults)
        check_authored(stem, entries, english, exceptions, faults)
        check_expansions(stem, entries, exceptions, faults)

    if faults:
        sys.stderr.write("\n".join(faults.lines) + "\n")
        sys.stderr.write(f"message catalogue: {len(faults.lines)} fault(s) in {data_dir}\n")
        return 1

    out_dir.mkdir(parents=True, exist_ok=True)
    for stem, table_name, lookup_name in LANGUAGES:
        if languages[stem] is None:
            source = english_forwarding_source(stem, table_name, lookup_name)
        else:
            source = table_source(stem, table_name, lookup_name, languages[stem], exceptions.expansions)
        (out_dir / f"catalogue_{stem}.cpp").write_text(source, encoding="ascii")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", type=Path, help="folder of the data files")
    parser.add_argument("--out", type=Path, help="folder for the generated sources")
    parser.add_argument("--list-languages", action="store_true")
    arguments = parser.parse_args()
    if arguments.list_languages:
        print("\n".join(stem for stem, _, _ in LANGUAGES))
        return 0
    if arguments.data is None or arguments.out is None:
        parser.error("--data and --out are required")
    return generate(arguments.data, arguments.out)


if __name__ == "__main__":
    sys.exit(main())
