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
directive: @en (the English text of the key), @todo (not written yet: the row is left out
and lookups fall back to English), @file PATH (a long text kept in its own UTF-8 file,
LF line ends, turned into CR LF).
Any fault stops the build with a message naming the file and line.
"""

import argparse
import os
import re
import sys

KEY_PATTERN = re.compile(r'^(?:[A-Z0-9_]+|menus\.menuPrincipal\.download)$')
REFERENCE_PATTERNS = (re.compile(r'%([A-Za-z0-9_]+)%'), re.compile(r'\$\(([A-Za-z0-9_]+)\)'))
# Names that only a run-time variable can give a value to.
VARIABLE_NAMES = {'BRANDING', 'APPALIAS', 'DATASOURCE', 'KEYNAME', 'CUSTOMERNAME'}
ENGLISH = 'en_US'


class DataError(Exception):
    pass


def fail(path, line, message):
    raise DataError(f'{path}:{line}: {message}')


def read_lines(path):
    with open(path, encoding='utf-8', newline='') as stream:
        text = stream.read()
    if text.startswith('\ufeff'):
        fail(path, 1, 'byte-order mark')
    if '\r' in text:
        fail(path, 1, 'carriage return in file (write line breaks inside texts as \\r\\n)')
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


def read_table(path, data_dir=None):
    """Rows of a KEY<TAB>VALUE file: list of (key, value or directive, line number)."""
    rows = []
    for number, line in enumerate(read_lines(path), 1):
        if not line or line.startswith('#'):
            continue
        parts = line.split('\t')
        if len(parts) != 2:
            fail(path, number, 'expected KEY<TAB>VALUE (write a tab inside a text as \\t)')
        key, raw = parts
        if raw in ('@en', '@todo'):
            rows.append((key, raw, number))
            continue
        if raw.startswith('@file '):
            if data_dir is None:
                fail(path, number, '@file is for catalogues only')
            text = read_long_text(data_dir, raw[len('@file '):], path, number)
        elif raw.startswith('@'):
            fail(path, number, f'unknown directive {raw!r} (write a leading @ as \\@)')
        else:
            text = decode_value(raw, path, number)
        check_text(text, path, number)
        rows.append((key, text, number))
    return rows


def read_catalogue(data_dir, locale, keys):
    path = os.path.join(data_dir, f'{locale}.tsv')
    if not os.path.isfile(path):
        raise DataError(f'{path}: missing catalogue')
    known = set(keys)
    texts = {}
    for key, value, number in read_table(path, data_dir):
        if key not in known:
            fail(path, number, f'{key} is not in keys.txt')
        if key in texts:
            fail(path, number, f'duplicate key {key}')
        if locale == ENGLISH and value in ('@en', '@todo'):
            fail(path, number, f'the English catalogue needs a text for {key}')
        texts[key] = value
    missing = [key for key in keys if key not in texts]
    if missing:
        shown = ', '.join(missing[:5]) + (' ...' if len(missing) > 5 else '')
        raise DataError(f'{path}: {len(missing)} keys of keys.txt are missing: {shown}')
    return texts


def cpp_literal(text):
    """An ASCII u"" literal, split so that no piece grows too long for comfort."""
    pieces = []
    current = []
    for char in text:
        code = ord(char)
        if char == '"':
            current.append('\\"')
        elif char == '\\':
            current.append('\\\\')
        elif char == '?':
            current.append('\\?')
        elif 0x20 <= code < 0x7F:
            current.append(char)
        elif char in '\r\n\t':
            current.append({'\r': '\\r', '\n': '\\n', '\t': '\\t'}[char])
        elif code < 0xA0:
            current.append(f'\\{code:03o}')
        elif code <= 0xFFFF:
            current.append(f'\\u{code:04X}')
        else:
            current.append(f'\\U{code:08X}')
        if len(current) >= 400 or char == '\n':
            pieces.append(''.join(current))
            current = []
    if current or not pieces:
        pieces.append(''.join(current))
    return '\n        '.join(f'u"{piece}"' for piece in pieces)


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
        'namespace {',
        'constexpr CatalogueRow rows[] = {',
    ]
    count = 0
    for key in keys:
        value = texts[key]
        if value == '@todo':
            continue
        if value == '@en':
            value = english[key]
        lines.append(f'    {{{cpp_literal(key)},\n        {cpp_literal(value)}}},')
        count += 1
    if count == 0:
        lines.append('    {u"", u""},')
    lines += [
        '};',
        '}  // namespace',
        '',
        f'Translator_{locale}::Translator_{locale}(const TextMap& base)',
        f'    : AbstractTranslator(u"{locale}", base) {{',
        f'    addRows(std::span(rows).first({count}));',
        '}',
        '',
        '}  // namespace tvn::translator',
        '',
    ]
    return '\n'.join(lines)


def run_catalogues(args):
    keys = read_keys(args.data)
    english = read_catalogue(args.data, ENGLISH, keys)
    for locale in args.locales:
        texts = english if locale == ENGLISH else read_catalogue(args.data, locale, keys)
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
        if value in ('@en', '@todo'):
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
