#!/usr/bin/env python3
"""What Python's email package sees in mail files, for the decoder's peer test.

    email_view.py folder DIR        every msg_*.txt of the folder (the Python
                                    email test corpus)
    email_view.py read FILE...      the named files

Reads each message the way the mail decoder files it: the first text/plain
leaf is the plain body, the first text/html or text/enriched leaf the HTML
body, every other leaf an attachment (message/* parts are leaves; a nameless
part without content is no attachment). Prints per message:

    message PATH
    subject HEX          the decoded subject, UTF-8 in hex
    body HEX             the plain body, CRs removed, final line breaks cut
    html HEX
    attachment NAMEHEX BYTESHEX   BYTESHEX is "-" for message/* parts
    address KIND NAMEHEX ADDRESSHEX   KIND: from, to, cc, bcc
    end

NAMEHEX is empty when the part names no file.
"""

import email
import email.header
import email.errors
import email.policy
import email.utils
import glob
import os
import re
import sys


def corpus_files(folder):
    return sorted(glob.glob(os.path.join(folder, 'msg_*.txt')))


def hexed(text):
    return text.encode('utf-8', 'surrogatepass').hex()


def decoded_header(value):
    if value is None:
        return ''
    try:
        return str(email.header.make_header(email.header.decode_header(str(value))))
    except (UnicodeError, LookupError, email.errors.HeaderParseError):
        return str(value)


def leaves(part):
    if part.get_content_maintype() == 'multipart' and part.is_multipart():
        for sub in part.get_payload():
            yield from leaves(sub)
    else:
        yield part


def text_of(part):
    data = part.get_payload(decode=True) or b''
    charset = part.get_content_charset() or 'cp1252'
    try:
        text = data.decode(charset, 'replace')
    except LookupError:
        text = data.decode('cp1252', 'replace')
    return text.replace('\r', '').rstrip('\n')


def view(path):
    with open(path, 'rb') as file:
        message = email.message_from_bytes(file.read(), policy=email.policy.compat32)
    print('message', path)
    print('subject', hexed(decoded_header(message['subject'])))
    body = html = None
    attachments = []
    for part in leaves(message):
        kind = part.get_content_type()
        if kind == 'text/plain' and body is None:
            body = text_of(part)
            continue
        if kind in ('text/html', 'text/enriched') and html is None:
            html = text_of(part)
            continue
        name = decoded_header(part.get_filename() or part.get_param('name') or '')
        if part.get_content_maintype() == 'message' or part.is_multipart():
            attachments.append((name, '-'))
            continue
        data = part.get_payload(decode=True) or b''
        attachments.append((name, data.rstrip(b'\r\n').hex()))
    for kind in ('from', 'to', 'cc', 'bcc'):
        # Unfolded first, as RFC 5322 reads a folded header.
        values = [re.sub(r'\r?\n(?=[ \t])', '', value) for value in message.get_all(kind, [])]
        for name, address in email.utils.getaddresses(values):
            print('address', kind, hexed(decoded_header(name)) or '-', hexed(address) or '-')
    print('body', hexed(body or ''))
    print('html', hexed(html or ''))
    for name, data in attachments:
        print('attachment', hexed(name), data)
    print('end')


def main():
    files = corpus_files(sys.argv[2]) if sys.argv[1] == 'folder' else sys.argv[2:]
    for path in files:
        view(path)


if __name__ == '__main__':
    main()
