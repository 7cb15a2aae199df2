#!/usr/bin/env python3
"""Rebuilds the peer tables from Python's email tests and answers.

Reads the header values of the email tests that Debian ships in
libpython3.11-testsuite (/usr/lib/python3.11/test/test_email) and writes
each value with the answer of Python's email package beside it. The columns
"ours" and "why" of an existing table are kept: they record where this
program answers otherwise on purpose.
"""
import ast, calendar, datetime, email, email.policy, email.utils, glob, os, re, sys, unicodedata

SOURCE = '/usr/lib/python3.11/test/test_email'
HERE = os.path.dirname(os.path.abspath(__file__))
ENCODED = re.compile(r'=\?[^?]+\?[qQbB]\?')
DATE = re.compile(r'(\w+,? ?)?(\d{1,2}[ -]\w{3}[ -]\d{2,4}|\w+ \d{1,2},? \d{4}) '
                  r'\d\d[:.]\d\d([:.]\d\d)?\S*( \S+)*')


def escape(text):
    out = []
    for character in text:
        if character == '\\':
            out.append('\\\\')
        elif unicodedata.category(character).startswith('C') or character == '\t':
            out.append('\\u%04X' % ord(character))
        else:
            out.append(character)
    return ''.join(out)


def candidates():
    words, dates = {}, {}
    for path in sorted(glob.glob(os.path.join(SOURCE, 'data', 'msg_*.txt'))):
        message = email.message_from_bytes(open(path, 'rb').read(), policy=email.policy.compat32)
        for name, value in message.items():
            value = str(value)
            where = 'data/' + os.path.basename(path)
            if ENCODED.search(value):
                words.setdefault(value, where)
            if name.lower() == 'date':
                dates.setdefault(value, where)
    for path in sorted(glob.glob(os.path.join(SOURCE, '*.py'))):
        where = os.path.basename(path)
        for node in ast.walk(ast.parse(open(path).read())):
            if not isinstance(node, ast.Constant) or not isinstance(node.value, str):
                continue
            value = node.value.rstrip('\n')
            if value.startswith('Subject: '):
                value = value[len('Subject: '):]
            # Templates and values glued from two test strings are no header values.
            if ('\n' in value or len(value) > 160 or '%s' in value or
                    any(0xD800 <= ord(c) < 0xE000 for c in value)):
                continue
            if ENCODED.search(value):
                words.setdefault(value, where)
            elif DATE.fullmatch(value.strip()) and len(value) < 48:
                dates.setdefault(value, where)
    return words, dates


def decoded(value):
    return str(email.policy.default.header_factory('subject', value))


def instant(value):
    parts = email.utils.parsedate_tz(value)
    if parts is None:
        return 'refused'
    try:
        datetime.datetime(*parts[:6])
        if parts[9] is not None:
            datetime.timezone(datetime.timedelta(seconds=parts[9]))
    except (ValueError, OverflowError):
        return 'refused'
    return str(calendar.timegm(tuple(parts[:6]) + (0, 0, 0)) - (parts[9] or 0))


def kept(name):
    table = {}
    path = os.path.join(HERE, name)
    if os.path.exists(path):
        for line in open(path, encoding='utf-8'):
            if line.startswith('#') or not line.strip():
                continue
            fields = line.rstrip('\n').split('\t')
            table[fields[0]] = fields[3:5]
    return table


def write(name, rows, answer):
    previous = kept(name)
    with open(os.path.join(HERE, name), 'w', encoding='utf-8') as out:
        out.write('# value\tfrom\tpython\tours (when it differs)\twhy\n')
        for value, where in sorted(rows.items()):
            extra = previous.get(escape(value), ['', ''])
            out.write('\t'.join([escape(value), where, escape(answer(value))] + extra) + '\n')


if __name__ == '__main__':
    if not os.path.isdir(SOURCE):
        sys.exit('install libpython3.11-testsuite first')
    words, dates = candidates()
    write('encoded_words.tsv', words, decoded)
    write('dates.tsv', dates, instant)
