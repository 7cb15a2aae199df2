#!/usr/bin/env python3
"""What the Outlook Express source should read from mail files, by Python's email package.

    oe_view.py FILE...

Per message, the fields the source fills: the first text/plain leaf is the
plain body, the first text/html leaf the HTML body, every other leaf an
attachment named by its Content-Disposition filename or else its
Content-Type name. A leaf with neither ends the walk and the message then
has no attachment at all (the source keeps a mail's list as it was when an
attachment has no file name). Sender and recipient names and addresses pass
through the ANSI code page (Windows-1252, "?" for what it cannot hold).
Prints per message:

    message PATH
    subject HEX          HEX is "x" and the UTF-8 bytes in hexadecimal
    body HEX             CRs removed, final line breaks cut
    html HEX
    from NAMEHEX ADDRESSHEX
    recipient FLAG NAMEHEX ADDRESSHEX   FLAG 1 To, 2 Cc, 3 Bcc
    attachment FILEHEX SIZE
    end
"""

import email
import email.errors
import email.header
import email.policy
import email.utils
import re
import sys


def hexed(text):
    # Prefixed so that an empty text is still a field.
    return 'x' + text.encode('utf-8', 'surrogatepass').hex()


def ansi(text):
    return text.encode('cp1252', 'replace').decode('cp1252')


def decoded(value):
    if value is None:
        return ''
    value = re.sub(r'\r?\n', '', str(value))
    try:
        return str(email.header.make_header(email.header.decode_header(value)))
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


def file_name(part):
    for name, header in (('filename', 'content-disposition'), ('name', 'content-type')):
        value = part.get_param(name, header=header)
        if value is not None:
            return decoded(email.utils.collapse_rfc2231_value(value))
    return None


def size_of(part):
    if part.get_content_maintype() == 'message':
        return '-'
    return str(len(part.get_payload(decode=True) or b''))


def view(path):
    with open(path, 'rb') as file:
        message = email.message_from_bytes(file.read(), policy=email.policy.compat32)
    print('message', path)
    print('subject', hexed(decoded(message['subject'])))
    body = html = None
    attachments = []
    for part in leaves(message):
        kind = part.get_content_type()
        if kind == 'text/plain' and body is None:
            body = text_of(part)
            continue
        if kind == 'text/html' and html is None:
            html = text_of(part)
            continue
        name = file_name(part)
        if name is None:
            attachments = []
            break
        attachments.append((name, size_of(part)))
    print('body', hexed(body or ''))
    print('html', hexed(html or ''))
    senders = email.utils.getaddresses([str(v) for v in message.get_all('from', [])])
    if senders:
        name, address = senders[0]
        print('from', hexed(ansi(decoded(name))), hexed(ansi(address)))
    for flag, header in ((1, 'to'), (2, 'cc'), (3, 'bcc')):
        for name, address in email.utils.getaddresses([str(v) for v in message.get_all(header, [])]):
            if not address:
                continue
            print('recipient', flag, hexed(ansi(decoded(name))), hexed(ansi(address)))
    for name, size in attachments:
        print('attachment', hexed(name), size)
    print('end')


for path in sys.argv[1:]:
    view(path)
