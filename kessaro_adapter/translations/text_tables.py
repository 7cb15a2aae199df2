#!/usr/bin/env python3
"""Turns the engine's text tables (data files) into C++ sources at build time.

  text_tables.py catalogues --data DIR --out DIR LOCALE...
      one catalogue_<locale>.cpp per locale from DIR/<locale>.tsv, checked against
      DIR/keys.txt (every key exactly once, nothing else).
  text_tables.py host-properties --table FILE --catalogue-data DIR --out FILE
      the host property table, checked against the catalogue keys (no key in common)
      and used to check that every reference in the English catalogue resolves.

Data rows are KEY<TAB>VALUE. VALUE escapes: \\\\ \\t \\r \\n \\uXXXX \\@. A blank at either end
of VALUE must be written \\u0020 so that no editor can drop it. VALUE may instead be a
directive: @en (the English text of the key), @en-collapsed (the English text with every run
of blanks made one and blank-only lines emptied), @todo (not written yet: the row is left out
and lookups fall back to English), @file PATH (a long text kept in its own UTF-8 file,
LF line ends, turned into CR LF). A catalogue row may carry a third column, "quoted", for a
text given word for word by the product's texts: it may equal English and keeps its own
spacing habits.
Besides the key set, every catalogue is checked against English: the same references and
numbered positions (exceptions in placeholder_exceptions.txt), "™" only after
%PRODUCTNAME%, the rows of invariant_keys.txt unchanged, a written row never equal to the
English one (write @en), each language's rows in its own script and, for Russian and
Simplified Chinese, the blank after each run of their letters; for Danish, Czech and Arabic
the references in the English order and plain characters only.
Any fault stops the build with a message naming the file and line.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), '..', '..', 'cmake'))
from text_data import TextFileFault, cpp_u16_pieces, read_utf8_text  # noqa: E402

KEY_PATTERN = re.compile(r'^(?:[A-Z0-9_]+|menus\.menuPrincipal\.download)$')
REFERENCE_PATTERNS = (re.compile(r'%([A-Za-z0-9_]+)%'), re.compile(r'\$\(([A-Za-z0-9_]+)\)'))
# Names that only a run-time variable can give a value to.
VARIABLE_NAMES = {'BRANDING', 'APPALIAS', 'DATASOURCE', 'KEYNAME', 'CUSTOMERNAME'}
ENGLISH = 'en_US'
DIRECTIVES = ('@en', '@en-collapsed', '@todo')
QUOTED = 'quoted'
# The positions a caller fills (%1, %2, %d), left alone by the property expansion, and any
# other position or printf conversion a translation might bring in: one the English row lacks
# would read past what the caller passes. A per cent sign before a number ("%80") is none.
POSITION_PATTERN = re.compile(r'%(?:[1-9](?![0-9])|[A-Za-z])')
TRADEMARK = '\u2122'
LETTER_RANGES = {
    'latin': ((0x41, 0x5A), (0x61, 0x7A), (0xAA, 0xAA), (0xBA, 0xBA), (0xC0, 0x24F),
              (0x1E00, 0x1EFF)),
    'cyrillic': ((0x400, 0x4FF),),
    'han': ((0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF)),
    'kana': ((0x3040, 0x30FF),),
    'hangul': ((0xAC00, 0xD7AF), (0x1100, 0x11FF), (0x3130, 0x318F)),
    'arabic': ((0x600, 0x6FF),),
    'greek': ((0x370, 0x3FF),),
}
# The script a written row of each language must use: Latin languages use no other letters,
# the others hold at least one letter of their own script.
# Danish, Czech and Arabic keep the references of a row in the English order, and every text
# of theirs keeps to plain characters: no line break at either end, "..." for an ellipsis,
# ASCII digits, no direction mark, zero-width character, soft hyphen or byte-order mark, no
# control character but CR, LF and tab, nothing beyond the Basic Multilingual Plane, and Arabic
# in its base letters, vowel marks and own punctuation (a presentation form or a tatweel breaks
# search and shaping). Danish and Czech texts never begin with a blank.
PLAIN_TEXT_LOCALES = ('da_DK', 'cs_CS', 'ar_AR')
NO_LEADING_BLANK_LOCALES = ('da_DK', 'cs_CS')
PLAIN_TEXT_FAULTS = (
    (re.compile(r'^\r\n|\r\n$'), 'begins or ends with a line break'),
    (re.compile('\u2026'), 'holds "\u2026" (write "...")'),
    (re.compile('[\u0660-\u0669\u06F0-\u06F9]'), 'holds a digit that is not ASCII'),
    (re.compile('[\u00AD\u061C\u200B-\u200F\u202A-\u202E\u2060-\u2069\uFEFF]'),
     'holds a direction mark, a zero-width character, a soft hyphen or a byte-order mark'),
    (re.compile('[\x00-\x08\x0B\x0C\x0E-\x1F\x7F-\x9F]'),
     'holds a control character other than CR, LF and tab'),
    (re.compile('[\U00010000-\U0010FFFF]'), 'holds a character beyond the Basic Multilingual Plane'),
    (re.compile('[\uFB50-\uFDFF\uFE70-\uFEFF]'), 'holds an Arabic presentation form'),
    (re.compile('[\u0600-\u060B\u060D-\u061A\u061C-\u061E\u0620\u063B-\u0640'
                '\u0653-\u06FF\u0750-\u077F\u08A0-\u08FF]'),
     'holds an Arabic character other than a base letter, a vowel mark, "\u060C", "\u061B" or "\u061F"'),
)
# How Korean, Japanese and Arabic set their blanks in written rows: Korean puts two blanks
# after a Hangul syllable (one before "!", "?" or ")") and ends a text that ends in Hangul
# with one blank; Japanese puts two blanks between katakana words and a blank after a closing
# "。"; Arabic puts two blanks after each word, and one before a colon or an exclamation mark.
BLANK_HABITS = (
    ('ko_KR', re.compile('[\uAC00-\uD7A3] (?=[^ !?)])'),
     'a Hangul syllable is followed by two blanks'),
    ('ko_KR', re.compile('[\uAC00-\uD7A3]$'), 'a text ending in Hangul ends with one blank'),
    ('ja_JP', re.compile('[\u30A1-\u30FA\u30FC] (?=[\u30A1-\u30FA\u30FC])'),
     'two katakana words are parted by two blanks'),
    ('ja_JP', re.compile('\u3002$'), 'a text ending in "\u3002" ends with one blank'),
    ('ar_AR', re.compile('[\u0621-\u064A] (?![ :!])'),
     'an Arabic word is followed by two blanks (one before ":" or "!")'),
)
# The vault keys under an older spelling; the catalogues use the key list's spelling only.
VARIANT_KEY_PREFIXES = (('QT_CELLARIN_CELLARINMANAGER_', 'QT_CL_REDAZAREZ_'),
                        ('QT_CELLARIN_', 'QT_CL_'))
LOCALE_SCRIPTS = {
    'ru_RU': ('cyrillic',), 'zh_CN': ('han',), 'zh_TW': ('han',), 'ja_JP': ('han', 'kana'),
    'ko_KR': ('hangul',), 'ar_AR': ('arabic',),
}


class DataError(Exception):
    pass


def fail(path, line, message):
    raise DataError(f'{path}:{line}: {message}')


def read_lines(path):
    try:
        text = read_utf8_text(path, 'carriage return in file (write line breaks inside texts as \\r\\n)')
    except OSError as error:
        raise DataError(f'{path}: cannot read ({error.strerror})')
    except TextFileFault as fault:
        fail(path, fault.line, fault.message)
    return text.split('\n')


def canonical_order(key):
    return key.upper()


def read_keys(data_dir):
    path = os.path.join(data_dir, 'keys.txt')
    keys = []
    seen = set()
    for number, line in enumerate(read_lines(path), 1):
        if not line or line.startswith('#'):
            continue
        if not KEY_PATTERN.match(line):
            fail(path, number, f'malformed key {line!r}')
        if line in seen:
            fail(path, number, f'duplicate key {line}')
        if keys and canonical_order(keys[-1]) >= canonical_order(line):
            fail(path, number, f'{line} is out of order (keys ascend by their upper-case form)')
        seen.add(line)
        keys.append(line)
    return keys


def decode_value(raw, path, number):
    if raw.startswith(' ') or raw.endswith(' '):
        fail(path, number, 'blank at an end of the text: write it as \\u0020')
    out = []
    index = 0
    while index < len(raw):
        char = raw[index]
        if char != '\\':
            out.append(char)
            index += 1
            continue
        code = raw[index + 1:index + 2]
        simple = {'\\': '\\', 't': '\t', 'r': '\r', 'n': '\n', '@': '@'}
        if code in simple:
            out.append(simple[code])
            index += 2
            continue
        if code == 'u' and re.fullmatch(r'[0-9A-Fa-f]{4}', raw[index + 2:index + 6]):
            out.append(chr(int(raw[index + 2:index + 6], 16)))
            index += 6
            continue
        fail(path, number, f'unknown escape {raw[index:index + 6]!r}')
    return ''.join(out)


def check_text(text, path, number):
    if not text:
        fail(path, number, 'empty text')
    if re.search(r'\r(?!\n)|(?<!\r)\n', text):
        fail(path, number, 'a line break must be CR LF')
    if any(0xD800 <= ord(char) <= 0xDFFF for char in text):
        fail(path, number, 'lone surrogate')
    # The generated rows are read up to their first NUL, so one would cut the text short.
    if '\0' in text:
        fail(path, number, 'NUL character')


def read_long_text(data_dir, relative, path, number):
    file_path = os.path.normpath(os.path.join(data_dir, relative))
    if not file_path.startswith(os.path.normpath(data_dir) + os.sep):
        fail(path, number, f'long text {relative} lies outside the data folder')
    if not os.path.isfile(file_path):
        fail(path, number, f'missing long text {relative}')
    lines = read_lines(file_path)
    if lines and lines[-1] == '':
        lines.pop()
    return '\r\n'.join(lines)


def read_table(path, data_dir=None, quoted=None, long_texts=None):
    """Rows of a KEY<TAB>VALUE file: list of (key, value or directive, line number).

    With a set for `quoted`, a third column "quoted" is accepted and its keys are added;
    the keys of @file rows are added to `long_texts` when it is given."""
    rows = []
    for number, line in enumerate(read_lines(path), 1):
        if not line or line.startswith('#'):
            continue
        parts = line.split('\t')
        if len(parts) == 3 and quoted is not None:
            if parts[2] != QUOTED:
                fail(path, number, f'unknown mark {parts[2]!r} (the only one is "{QUOTED}")')
            quoted.add(parts[0])
            parts = parts[:2]
        if len(parts) != 2:
            fail(path, number, 'expected KEY<TAB>VALUE (write a tab inside a text as \\t)')
        key, raw = parts
        if raw in DIRECTIVES:
            rows.append((key, raw, number))
            continue
        if raw.startswith('@file '):
            if data_dir is None:
                fail(path, number, '@file is for catalogues only')
            text = read_long_text(data_dir, raw[len('@file '):], path, number)
            if long_texts is not None:
                long_texts.add(key)
        elif raw.startswith('@'):
            fail(path, number, f'unknown directive {raw!r} (write a leading @ as \\@)')
        else:
            text = decode_value(raw, path, number)
        check_text(text, path, number)
        rows.append((key, text, number))
    return rows


def read_catalogue(data_dir, locale, keys, quoted=None, lines=None, long_texts=None):
    path = os.path.join(data_dir, f'{locale}.tsv')
    if not os.path.isfile(path):
        raise DataError(f'{path}: missing catalogue')
    known = set(keys)
    texts = {}
    for key, value, number in read_table(path, data_dir, set() if quoted is None else quoted,
                                         long_texts):
        # A stray blank around a key is invisible in the message below, so name it plainly.
        if not KEY_PATTERN.match(key):
            fail(path, number, f'malformed key {key!r}')
        if key not in known:
            fail(path, number, f'{key} is not in keys.txt{variant_hint(key)}')
        if key in texts:
            fail(path, number, f'duplicate key {key}')
        if locale == ENGLISH and value in DIRECTIVES:
            fail(path, number, f'the English catalogue needs a text for {key}')
        texts[key] = value
        if lines is not None:
            lines[key] = number
    missing = [key for key in keys if key not in texts]
    if missing:
        shown = ', '.join(missing[:5]) + (' ...' if len(missing) > 5 else '')
        raise DataError(f'{path}: {len(missing)} keys of keys.txt are missing: {shown}')
    return texts


def variant_hint(key):
    for variant, canonical in VARIANT_KEY_PREFIXES:
        if key.startswith(variant):
            return f' (an older spelling: write {canonical}{key[len(variant):]})'
    return ''


def collapse_blanks(text):
    """The English text as some catalogues keep it: blank runs made one, blank-only lines empty."""
    lines = text.split('\r\n')
    return '\r\n'.join('' if not line.strip(' ') else re.sub(' {2,}', ' ', line)
                        for line in lines)


def resolve(value, english_text):
    if value == '@en':
        return english_text
    if value == '@en-collapsed':
        return collapse_blanks(english_text)
    return value


def references(text):
    """The %NAME% and $(NAME) references of a text, sorted, and its numbered positions in order."""
    names = []
    rest = text
    for pattern in REFERENCE_PATTERNS:
        names += [match.group(0) for match in pattern.finditer(rest)]
        rest = pattern.sub('', rest)
    return sorted(names), POSITION_PATTERN.findall(rest)


def references_in_order(text):
    """Every %NAME%, $(NAME) and numbered position of a text, in the order they stand."""
    pattern = re.compile('|'.join(p.pattern for p in REFERENCE_PATTERNS) + '|' +
                         POSITION_PATTERN.pattern)
    return [match.group(0) for match in pattern.finditer(text)]


def in_ranges(char, script):
    return any(low <= ord(char) <= high for low, high in LETTER_RANGES[script])


def read_key_list(path, keys):
    """Lines of a small check list: KEY, PREFIX* or LOCALE<TAB>KEY (an exception).

    A line that names no key, or a misspelt locale, would excuse nothing and hide the
    slip, so it stops the build."""
    patterns, exceptions = [], set()
    if not os.path.isfile(path):
        return patterns, exceptions
    for number, line in enumerate(read_lines(path), 1):
        if not line or line.startswith('#'):
            continue
        fields = line.split('\t')
        if len(fields) == 2:
            if not re.fullmatch(r'[a-z]{2}_[A-Z]{2}', fields[0]):
                fail(path, number, f'{fields[0]!r} is not a locale name like fr_FR')
            if fields[1] not in keys:
                fail(path, number, f'{fields[1]} is not in keys.txt')
            exceptions.add((fields[0], fields[1]))
        elif len(fields) == 1:
            if not any(matches_any(key, [line]) for key in keys):
                fail(path, number, f'{line} matches no key of keys.txt')
            patterns.append(line)
        else:
            fail(path, number, 'expected KEY, PREFIX* or LOCALE<TAB>KEY')
    return patterns, exceptions


def matches_any(key, patterns):
    return any(key.startswith(pattern[:-1]) if pattern.endswith('*') else key == pattern
               for pattern in patterns)


class CatalogueChecks:
    """What every catalogue must keep of the English one."""

    def __init__(self, data_dir, english):
        self.english = english
        _, self.placeholder_exceptions = read_key_list(
            os.path.join(data_dir, 'placeholder_exceptions.txt'), english)
        self.invariants, self.invariant_exceptions = read_key_list(
            os.path.join(data_dir, 'invariant_keys.txt'), english)

    def check(self, path, locale, key, value, text, kind, line):
        english = self.english[key]
        self.check_trademark(path, line, key, text)
        if (locale, key) not in self.placeholder_exceptions:
            if references(text) != references(english):
                fail(path, line, f'{key}: references or numbered positions differ from English '
                     f'{references(english)} (exceptions go to placeholder_exceptions.txt)')
        elif sorted(references(text)[1]) != sorted(references(english)[1]):
            # A listed row may name the product otherwise or reorder the positions, but the
            # caller still fills exactly the English ones.
            fail(path, line, f'{key}: numbered positions differ from English '
                 f'{references(english)[1]} (an exception may only reorder them)')
        if locale in PLAIN_TEXT_LOCALES:
            self.check_plain_text(path, line, locale, key, text, english)
        if matches_any(key, self.invariants) and (locale, key) not in \
                self.invariant_exceptions and text != english:
            fail(path, line, f'{key} is the same in every catalogue (write @en)')
        if value in DIRECTIVES or kind == QUOTED:
            return
        if text == english:
            fail(path, line, f'{key} is written out but equals English (write @en)')
        # Long texts carry names, addresses and notices in other scripts.
        if kind == 'long':
            return
        self.check_script(path, line, locale, key, text)
        self.check_blank_habit(path, line, locale, key, text)

    def check_plain_text(self, path, line, locale, key, text, english):
        if (locale, key) not in self.placeholder_exceptions and \
                references_in_order(text) != references_in_order(english):
            fail(path, line, f'{key}: references must keep the English order '
                 f'{references_in_order(english)}')
        for pattern, fault in PLAIN_TEXT_FAULTS:
            if pattern.search(text):
                fail(path, line, f'{key} {fault}')
        if locale in NO_LEADING_BLANK_LOCALES and text.startswith(' '):
            fail(path, line, f'{key} begins with a blank')

    @staticmethod
    def check_trademark(path, line, key, text):
        for index, char in enumerate(text):
            if char == TRADEMARK and not text[:index].endswith('%PRODUCTNAME%'):
                fail(path, line, f'{key}: "{TRADEMARK}" stands only right after %PRODUCTNAME%')

    @staticmethod
    def check_script(path, line, locale, key, text):
        plain = text
        for pattern in REFERENCE_PATTERNS:
            plain = pattern.sub('', plain)
        letters = [char for char in plain if char.isalpha()]
        # Units and abbreviations ("1 GB", "kB/s") are written in Latin capitals everywhere.
        if all('A' <= char <= 'Z' or char == 'k' for char in letters):
            return
        own = LOCALE_SCRIPTS.get(locale)
        if own is None:
            foreign = [char for char in letters if not in_ranges(char, 'latin')]
            if foreign:
                fail(path, line, f'{key}: letter {foreign[0]!r} is not Latin')
            return
        if not any(in_ranges(char, script) for char in letters for script in own):
            fail(path, line, f'{key}: no letter of the {"/".join(own)} script')

    @staticmethod
    def check_blank_habit(path, line, locale, key, text):
        for habit_locale, pattern, habit in BLANK_HABITS:
            match = pattern.search(text) if habit_locale == locale else None
            if match:
                fail(path, line, f'{key}: {habit} '
                     f'(at {text[max(0, match.start() - 10):match.end() + 1]!r})')
        # Russian puts a blank, full stop or comma after every run of Cyrillic letters;
        # Simplified Chinese never lets a run of Han characters touch a Latin letter, a digit,
        # a reference or the end of the text.
        if locale == 'ru_RU':
            match = re.search(r'[\u0400-\u04FF](?![\u0400-\u04FF \.,])', text)
            if match:
                fail(path, line, f'{key}: a Cyrillic word must be followed by a blank, "." or ","'
                     f' (at {text[max(0, match.start() - 10):match.end() + 1]!r})')
        if locale == 'zh_CN':
            match = re.search(r'[\u3400-\u9FFF](?=[A-Za-z0-9%$]|$)', text)
            if match:
                fail(path, line, f'{key}: a Han character must not touch a Latin letter, a digit,'
                     f' a reference or the end (at {text[max(0, match.start() - 10):match.end() + 1]!r})')


def cpp_literal(text):
    """An ASCII u"" literal, split so that no piece grows too long for comfort."""
    return '\n        '.join(f'u"{piece}"' for piece in cpp_u16_pieces(text, 400))


def write_atomically(path, content):
    temporary = path + '.tmp'
    with open(temporary, 'w', encoding='utf-8') as stream:
        stream.write(content)
    os.replace(temporary, path)


def generate_catalogue(locale, keys, texts, english):
    lines = [
        '// Generated by text_tables.py from data/%s.tsv. Do not edit.' % locale,
        '#include "kessaro_adapter/translations/catalogues.h"',
        '',
        'namespace tvn::translator {',
        '',
        # A namespace of each language's own: the languages compile in one batch.
        f'namespace rows_{locale} {{',
        'constexpr CatalogueRow rows[] = {',
    ]
    count = 0
    for key in keys:
        value = texts[key]
        if value == '@todo':
            continue
        value = resolve(value, english[key])
        lines.append(f'    {{{cpp_literal(key)},\n        {cpp_literal(value)}}},')
        count += 1
    if count == 0:
        lines.append('    {u"", u""},')
    lines += [
        '};',
        f'}}  // namespace rows_{locale}',
        '',
        f'Translator_{locale}::Translator_{locale}(const TextMap& base)',
        f'    : AbstractTranslator(u"{locale}", base) {{',
        f'    addRows(std::span(rows_{locale}::rows).first({count}));',
        '}',
        '',
        '}  // namespace tvn::translator',
        '',
    ]
    return '\n'.join(lines)


def check_catalogue(data_dir, locale, keys, english, checks, strict):
    path = os.path.join(data_dir, f'{locale}.tsv')
    quoted, lines, long_texts = set(), {}, set()
    texts = read_catalogue(data_dir, locale, keys, quoted, lines, long_texts)
    for key in keys:
        value = texts[key]
        if value == '@todo':
            if strict:
                fail(path, lines[key], f'{key} is not written yet')
            continue
        text = resolve(value, english[key])
        kind = QUOTED if key in quoted else 'long' if key in long_texts else 'written'
        checks.check(path, locale, key, value, text, kind, lines[key])
    return texts


def run_catalogues(args):
    keys = read_keys(args.data)
    english = read_catalogue(args.data, ENGLISH, keys)
    checks = CatalogueChecks(args.data, english)
    for key, text in english.items():
        checks.check_trademark(os.path.join(args.data, 'en_US.tsv'), 0, key, text)
    for locale in args.locales:
        texts = english if locale == ENGLISH else check_catalogue(
            args.data, locale, keys, english, checks, locale in args.strict)
        content = generate_catalogue(locale, keys, texts, english)
        write_atomically(os.path.join(args.out, f'catalogue_{locale}.cpp'), content)


def check_english_references(english, host_keys, path):
    resolvable = set(english) | set(host_keys) | VARIABLE_NAMES
    for key, text in english.items():
        for pattern in REFERENCE_PATTERNS:
            for name in pattern.findall(text):
                if name not in resolvable:
                    raise DataError(f'{path}: {key} refers to {name}, which nothing defines')


def run_host_properties(args):
    keys = read_keys(args.catalogue_data)
    catalogue_keys = set(keys)
    rows = read_table(args.table)
    seen = set()
    for key, value, number in rows:
        if value in DIRECTIVES:
            fail(args.table, number, 'directives are for catalogues only')
        if not KEY_PATTERN.match(key):
            fail(args.table, number, f'malformed key {key!r}')
        if key in seen:
            fail(args.table, number, f'duplicate key {key}')
        if key in catalogue_keys:
            fail(args.table, number, f'{key} is also a catalogue key; the catalogue row would '
                 'never be reached')
        seen.add(key)
    english = read_catalogue(args.catalogue_data, ENGLISH, keys)
    check_english_references(english, seen, os.path.join(args.catalogue_data, 'en_US.tsv'))
    lines = [
        '// Generated by text_tables.py from %s. Do not edit.' % os.path.basename(args.table),
        '#include "kessaro_adapter/properties/host_property_table.h"',
        '',
        'namespace tvn::options {',
        '',
        'namespace {',
        'constexpr HostPropertyRow rows[] = {',
    ]
    for key, value, _ in rows:
        lines.append(f'    {{{cpp_literal(key)},\n        {cpp_literal(value)}}},')
    lines += [
        '};',
        '}  // namespace',
        '',
        'std::span<const HostPropertyRow> hostPropertyTable() {',
        '    return rows;',
        '}',
        '',
        '}  // namespace tvn::options',
        '',
    ]
    write_atomically(args.out, '\n'.join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    commands = parser.add_subparsers(dest='command', required=True)
    catalogues = commands.add_parser('catalogues')
    catalogues.add_argument('--data', required=True)
    catalogues.add_argument('--out', required=True)
    catalogues.add_argument('--strict', action='append', default=[], metavar='LOCALE',
                            help='a finished catalogue: a row not written yet is a fault')
    catalogues.add_argument('locales', nargs='+')
    host = commands.add_parser('host-properties')
    host.add_argument('--table', required=True)
    host.add_argument('--catalogue-data', required=True)
    host.add_argument('--out', required=True)
    args = parser.parse_args()
    try:
        if args.command == 'catalogues':
            run_catalogues(args)
        else:
            run_host_properties(args)
    except DataError as error:
        print(f'error: {error}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
