#!/usr/bin/env python3
"""What the Windows Mail source should read from mail files, by Python's email package.

    winmail_view.py FILE...

Per message, the fields the source fills: the first text/plain leaf is the
plain body, the first text/html leaf the HTML body; every other leaf whose
Content-Type names the part ("name") is an attachment, its file name the
Content-Disposition filename or else that name. Sender and recipient names
and addresses, file names and the Message-ID pass through the ANSI code page
(Windows-1252, "?" for what it cannot hold). Prints per message:

    message PATH
    subject HEX          HEX is "x" and the UTF-8 bytes in hexadecimal
    body HEX             CRs removed, final line breaks cut
    html HEX
    from NAMEHEX ADDRESSHEX
    recipient FLAG NAMEHEX ADDRESSHEX   FLAG 1 To, 2 Cc, 3 Bcc
    attachment DISPLAYHEX FILEHEX BYTESHEX
    end
"""

import email
import email.header
import email.errors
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
    value = re.sub(r'\r?\n', '', str(value))  # unfolded
    try:
        return str(email.header.make_header(email.header.decode_header(value)))
    except (UnicodeError, LookupError, email.errors.HeaderParseError):
        return str(value)


def leaves(part, depth=0):
    if part.get_content_maintype() == 'multipart' and part.is_multipart():
        for sub in part.get_payload():
            yield from leaves(sub, depth + 1)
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


def param(part, name, header='content-type'):
    value = part.get_param(name, header=header)
    if value is None:
        return None
    return decoded(email.utils.collapse_rfc2231_value(value))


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
        display = param(part, 'name')
        if display is None:
            continue
        file_name = param(part, 'filename', 'content-disposition') or display
        if part.get_content_maintype() == 'message':
            data = part.as_bytes() if False else b'-'
        else:
            data = part.get_payload(decode=True) or b''
        attachments.append((display, ansi(file_name), data))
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
    for display, file_name, data in attachments:
        print('attachment', hexed(display), hexed(file_name), '-' if data == b'-' else 'x' + data.hex())
    print('end')


for path in sys.argv[1:]:
    view(path)
