"""What the program's catalogue generator and the engine's text-table generator share:
reading a UTF-8 data file strictly, and spelling a text as pieces of a C++ u"" literal."""


class TextFileFault(Exception):
    """A data file that is not clean UTF-8 with LF line ends: the line and what is wrong."""

    def __init__(self, line, message):
        super().__init__(f"{line}: {message}")
        self.line = line
        self.message = message


def read_utf8_text(path, carriage_return_hint):
    """The whole text of a data file. Raises OSError when it cannot be read, and
    TextFileFault for a byte-order mark, bytes that are not UTF-8, or a CR character
    (texts write their line breaks as escapes; carriage_return_hint says how)."""
    with open(path, "rb") as stream:
        data = stream.read()
    if data.startswith(b"\xef\xbb\xbf"):
        raise TextFileFault(1, "starts with a byte-order mark; save it as UTF-8 without one")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise TextFileFault(data.count(b"\n", 0, error.start) + 1,
                            f"not UTF-8 (byte {error.start})") from None
    if "\r" in text:
        raise TextFileFault(text.count("\n", 0, text.index("\r")) + 1, carriage_return_hint)
    return text


def _spelled(char, previous):
    code = ord(char)
    if char == "\\":
        return "\\\\"
    if char == '"':
        return '\\"'
    if char == "?" and previous == "?":
        # "??=" and its kin are trigraphs to a compiler in a strict mode.
        return "\\?"
    if char == "\r":
        return "\\r"
    if char == "\n":
        return "\\n"
    if char == "\t":
        return "\\t"
    if 0x20 <= code < 0x7F:
        return char
    if code < 0xA0:
        return f"\\{code:03o}"
    if code <= 0xFFFF:
        return f"\\u{code:04X}"
    return f"\\U{code:08X}"


def cpp_u16_pieces(text, width):
    """The text as ASCII pieces of u"" literal source (at least one, possibly empty), each
    ending at a line break or once it reaches about width characters."""
    pieces = []
    current = []
    size = 0
    previous = ""
    for char in text:
        spelled = _spelled(char, previous)
        previous = char
        current.append(spelled)
        size += len(spelled)
        if size >= width or char == "\n":
            pieces.append("".join(current))
            current = []
            size = 0
    if current or not pieces:
        pieces.append("".join(current))
    return pieces
