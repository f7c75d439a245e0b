"""The document text of a file's bytes, by its name and content: binary
files refused, gzip files read decompressed within a bound, HTML and XHTML
read for their visible text and title, anything else read as UTF-8 text."""

from __future__ import annotations

import codecs
import gzip
import html
import io
import re
import zlib
from collections.abc import Callable, Iterable
from dataclasses import dataclass
from typing import Literal

from _wordmill import _html_visible_text
from selectolax.lexbor import LexborHTMLParser, LexborNode

__all__ = [
    "BINARY_PROBE_BYTES",
    "BinaryFile",
    "Extracted",
    "decode_utf8",
    "decompressed",
    "extract",
    "html_text",
]

# A NUL byte this near the start marks a file as binary, as it does for
# grep and git.
BINARY_PROBE_BYTES = 8 << 10
# What a gzip stream is decompressed in, so that no more than the bound and
# one of these is ever held.
_GZIP_CHUNK = 1 << 20
_GZIP_MAGIC = b"\x1f\x8b"
HTML_SUFFIXES = (".html", ".htm")
XHTML_SUFFIXES = (".xhtml",)


class BinaryFile(ValueError):
    """The file's bytes (decompressed, for a gzip file) are not text: a NUL
    byte is among its first BINARY_PROBE_BYTES. A ValueError, as any text
    the index refuses, so a caller that does not tell them apart skips it
    with its message; one that does catches this first to count it."""

    def __init__(self, offset: int) -> None:
        super().__init__(f"a binary file (a NUL byte at offset {offset})")
        self.offset = offset


@dataclass(frozen=True)
class Extracted:
    """The text of one file.

    text: the document text: the file's own for plain text, the visible
        text for HTML, with a line for each block (paragraph, heading, list
        item, table cell, line break, ...)
    title: the HTML title, whitespace collapsed; None when there is none
        or for a file that is not HTML
    kind: "text" or "html" (XHTML included)
    problem: where the first byte that is not UTF-8 is, as "byte 0x.. at
        offset N" in the (decompressed) bytes, when UTF-8 was read and had
        bad bytes, which are then U+FFFD in `text`; else None
    problem_line: the line of that byte in those bytes, 0 when no problem
    """

    text: str
    title: str | None
    kind: Literal["text", "html"]
    problem: str | None = None
    problem_line: int = 0


def decode_utf8(data: bytes) -> tuple[str, str | None, int]:
    """The bytes as UTF-8 text with U+FFFD for each bad byte, as the analyzer
    reads them; with the first bad byte as "byte 0x.. at offset N" and its
    line, or None and 0 for well-formed text."""
    try:
        return data.decode("utf-8"), None, 0
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        problem = f"byte 0x{data[error.start]:02x} at offset {error.start}"
        return data.decode("utf-8", "replace"), problem, line


def decompressed(data: bytes, max_bytes: int) -> bytes:
    """The decompressed bytes of a gzip file (every member of it). More than
    `max_bytes` of them is a ValueError, raised once that much has come out,
    so that a small file that expands without end takes neither the memory
    nor the time; so is a file that is not gzip, cut short or corrupt."""
    if data and not data.startswith(_GZIP_MAGIC):
        raise ValueError("not a gzip file: it does not start with the gzip signature")
    chunks: list[bytes] = []
    size = 0
    try:
        with gzip.GzipFile(fileobj=io.BytesIO(data), mode="rb") as stream:
            while chunk := stream.read(_GZIP_CHUNK):
                size += len(chunk)
                if size > max_bytes:
                    raise ValueError(
                        f"decompressed, the file is over {max_bytes} bytes, the most it may hold"
                    )
                chunks.append(chunk)
    except EOFError:
        raise ValueError("a gzip file cut short: its compressed stream ends early") from None
    except (OSError, zlib.error) as error:
        # The signature was checked, so a bad one is of what follows a member.
        reason = _lowered(error)
        if reason.startswith("not a gzipped file"):
            reason = "bytes after its end that are not gzip"
        raise ValueError(f"a corrupt gzip file: {reason}") from None
    return b"".join(chunks)


def _lowered(error: BaseException) -> str:
    text = str(error).rstrip(".")
    # "CRC check failed" keeps its capitals.
    return text if text[1:2].isupper() else text[:1].lower() + text[1:]


def extract(name: str, data: bytes, *, max_bytes: int) -> Extracted:
    """The text of the file `name` (a path; only its name's ending is read)
    whose bytes are `data`.

    - A name ending in ".gz" (in any case) is decompressed first (see
      `decompressed`: over `max_bytes` out, or not a whole gzip file, is a
      ValueError) and the rest is done on the name without ".gz" and the
      decompressed bytes, so that "page.html.gz" is HTML.
    - A NUL byte in the first BINARY_PROBE_BYTES is a BinaryFile error.
    - ".html", ".htm" and ".xhtml" (in any case) are read with `html_text`.
    - Anything else is UTF-8 text, read by `decode_utf8`.

    Bad UTF-8 is never an error here: it is read as U+FFFD and told in
    `problem`, for the caller to warn of or refuse."""
    lowered = name.lower()
    if lowered.endswith(".gz"):
        data = decompressed(data, max_bytes)
        lowered = lowered[:-3]
    nul = data.find(b"\0", 0, BINARY_PROBE_BYTES)
    if nul >= 0:
        raise BinaryFile(nul)
    if lowered.endswith(HTML_SUFFIXES + XHTML_SUFFIXES):
        return html_text(data, xhtml=lowered.endswith(XHTML_SUFFIXES))
    text, problem, line = decode_utf8(data)
    return Extracted(text, None, "text", problem, line)


# ------------------------------------------------------------------ HTML

# Elements that break the line of text around them, as a browser lays them
# out on lines of their own.
_BLOCKS = frozenset(
    (
        "address article aside blockquote br caption center dd details dialog dir div dl dt "
        "fieldset figcaption figure footer form frame h1 h2 h3 h4 h5 h6 header hgroup hr li "
        "legend listing main menu nav ol optgroup option p plaintext pre section select "
        "summary table tbody td textarea tfoot th thead tr ul xmp"
    ).split()
)
# Elements whose content is never shown as text (head is handled apart, for
# its title).
_HIDDEN = ["script", "style", "noscript", "template", "iframe", "noembed", "noframes", "object"]
# Where the text of an element keeps its line breaks.
_PREFORMATTED = ("pre", "listing", "textarea", "plaintext", "xmp")
# Stands for a line break while the rest of the whitespace is collapsed: a
# character no whitespace split takes apart (one in the page itself becomes
# a line break, which loses no word).
_BREAK = "\x7f"
# Marks the start and the end of a preformatted element in the text: NUL
# is in no text node the parser makes (it drops it or reads it as U+FFFD),
# so these are never the page's own.
_MARK = "\0"
_START = "<"
_END = ">"
_PRE_START = _BREAK + _MARK + _START
_PRE_END = _MARK + _END + _BREAK


def _tag_ids(names: Iterable[str]) -> frozenset[int]:
    # The parser's numbers of these elements, which compare faster than
    # their names, taken from the parser itself.
    maker = LexborHTMLParser("")
    return frozenset(maker.create_node(name).tag_id for name in names)


_BLOCK_IDS = _tag_ids(_BLOCKS)
_HIDDEN_IDS = _tag_ids(_HIDDEN)
_PREFORMATTED_IDS = _tag_ids(_PREFORMATTED)


def _for_text(method: Callable[[LexborNode, str], None]) -> Callable[[LexborNode, str], None]:
    # The method's form for a str argument: called as it is, it first picks
    # that form by the argument's type, which takes longer than the insert
    # itself. Cython's functions over several types are indexed by the type
    # for the one form; a method that is not such a function is kept as it is.
    try:
        found: Callable[[LexborNode, str], None] = method["str"]  # type: ignore[index]
    except (TypeError, KeyError):
        return method
    return found


_insert_before = _for_text(LexborNode.insert_before)
_insert_after = _for_text(LexborNode.insert_after)

# What the HTML standard's prescan and an XML declaration say of the
# encoding, looked for in the first 1024 bytes.
_PRESCAN_BYTES = 1024
_META_CHARSET = re.compile(
    rb"""<meta[^>]*?\bcharset\s*=\s*["']?\s*([A-Za-z0-9_.:-]+)""", re.IGNORECASE
)
_XML_ENCODING = re.compile(rb"""^<\?xml[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9_.:-]+)""")
_CDATA = re.compile(r"<!\[CDATA\[(.*?)\]\]>", re.DOTALL)
_SELF_CLOSED = re.compile(r"<([A-Za-z][A-Za-z0-9:_.-]*)(\s[^<>]*?)?/>")
# HTML elements that have no end tag, which "<br/>" may close in HTML too.
_VOID = frozenset("area base br col embed hr img input link meta param source track wbr".split())


def _declared_encoding(data: bytes) -> str | None:
    """The Python codec of the encoding the page declares, by its XML
    declaration or meta charset; None for UTF-8 or none known. (UTF-16 has
    NUL bytes, so such a page never gets here.)"""
    if data.startswith(codecs.BOM_UTF8):
        return None
    head = data[:_PRESCAN_BYTES]
    found = _XML_ENCODING.match(head) or _META_CHARSET.search(head)
    if found is None:
        return None
    label = found.group(1).decode("ascii").lower()
    try:
        codec = codecs.lookup(label).name
    except LookupError:
        return None
    # As browsers read them: the ISO Latin-1 and ASCII labels mean
    # windows-1252, and a meta tag read in an ASCII-compatible prescan
    # cannot have declared UTF-16.
    if codec in ("latin-1", "iso8859-1", "ascii"):
        return "cp1252"
    if codec.startswith(("utf-8", "utf-16", "utf-32")):
        return None
    return codec


def _xml_markup(text: str) -> str:
    """XHTML as the HTML parser reads it the way an XML parser would:
    CDATA sections as text, and "<tag/>" as an element closed at once (an
    HTML parser would leave "<script/>" open over the rest of the page)."""
    text = _CDATA.sub(lambda found: html.escape(found.group(1), quote=False), text)

    def closed(found: re.Match[str]) -> str:
        tag = found.group(1)
        if tag.lower() in _VOID:
            return found.group(0)
        return f"<{tag}{found.group(2) or ''}></{tag}>"

    return _SELF_CLOSED.sub(closed, text)


def html_text(data: bytes, *, xhtml: bool = False) -> Extracted:
    """The visible text and the title of an HTML page (of XHTML, with
    `xhtml`). Decoded by the encoding the page declares (XML declaration,
    meta charset), else as UTF-8 by `decode_utf8`. The text
    leaves out tags, attributes, comments, the head (but for the title,
    given apart) and the content of script, style, noscript, template,
    iframe and object; character references are decoded; each run of
    whitespace (no-break spaces too) is one space, but line breaks in
    preformatted elements; each block element starts and ends a line;
    lines have no leading or trailing spaces, and no line is blank.

    Read in one pass by the module's reader where it follows the page (most
    pages: see `_read_visible_text`), else parsed in full into a tree."""
    codec = _declared_encoding(data)
    tried = codec is None and not xhtml
    if tried:
        # Most pages are well-formed UTF-8, which the reader checks faster
        # than a decode that makes a str of the page.
        read = _html_visible_text(data.removeprefix(codecs.BOM_UTF8), check_utf8=True)
        if read is not None:
            return Extracted(read[0], read[1] or None, "html")
    source, problem, line = _html_source(data, codec, xhtml=xhtml)
    # Bytes are the well-formed page the reader was just given.
    read = None if tried and isinstance(source, bytes) else _read_visible_text(source)
    text, title = read if read is not None else _parsed_visible_text(source)
    return Extracted(text, title or None, "html", problem, line)


def _html_source(
    data: bytes, codec: str | None, *, xhtml: bool
) -> tuple[str | bytes, str | None, int]:
    """What the page is read from, with `decode_utf8`'s problem and line;
    `codec` is the page's `_declared_encoding`."""
    if codec is None:
        text, problem, line = decode_utf8(data)
    else:
        text, problem, line = data.decode(codec, "replace"), None, 0
    # A UTF-8 byte order mark is no text of the page. Well-formed UTF-8 is
    # read from its own bytes (decoded above only to know that it is).
    if xhtml:
        return _xml_markup(text.removeprefix("\ufeff")), problem, line
    if codec is None and problem is None:
        return data.removeprefix(codecs.BOM_UTF8), problem, line
    return text.removeprefix("\ufeff"), problem, line


def _read_visible_text(source: str | bytes) -> tuple[str, str] | None:
    """The text and the title (empty for none) by the module's one-pass
    reader, which follows the HTML tokenizer and the tree builder's open
    elements in C++; None for a page it does not follow (text or elements
    that the tree builder moves out of a table, the adoption agency's moves,
    a select of more than options, MathML, a NUL byte, ...), which is then
    parsed in full.
    It gives what `_parsed_visible_text` gives: tests/python/test_html_text.py
    compares the two on every page on the machine and on hostile ones."""
    if isinstance(source, str):
        try:
            source = source.encode("utf-8")
        except UnicodeEncodeError:  # a lone surrogate of some codec
            return None
    return _html_visible_text(source)


def _parsed_visible_text(source: str | bytes) -> tuple[str, str]:
    """The text and the title (empty for none), from the tree lexbor
    parses (well-formed UTF-8 is parsed from its bytes: from a str the
    parser would first make them again)."""
    tree = LexborHTMLParser(source)
    # The head's title, as browsers show it; an SVG drawing's title in the
    # body is text of the page.
    head = tree.head
    found = head.css_first("title") if head is not None else None
    title = " ".join(found.text().split()) if found is not None else ""
    if head is not None:
        head.decompose()
    body = tree.body or tree.root
    if body is None:
        return "", title
    hidden = []
    preformatted = False
    # Each block gets a break before and after it as the walk passes it: a
    # node put after the one just given is text, which the walk passes
    # over. A preformatted one gets marks of its start and end as well, for
    # its line breaks to be kept in the text at the end rather than node by
    # node (the code in such elements is often a node for every word).
    for node in body.traverse():
        tag = node.tag_id
        if tag in _BLOCK_IDS:
            if tag in _PREFORMATTED_IDS:
                _insert_before(node, _PRE_START)
                _insert_after(node, _PRE_END)
                preformatted = True
            else:
                _insert_before(node, _BREAK)
                _insert_after(node, _BREAK)
        elif tag in _HIDDEN_IDS:
            hidden.append(node)
    # Removing an element ends the walk below it, so that waits; last
    # first, so that no element is removed after one it is in. What is
    # inside goes with it, marks and breaks too.
    for node in reversed(hidden):
        node.decompose()
    flat = body.text()
    if preformatted:
        flat = _keep_line_breaks(flat)
    # The lines between breaks, each with every run of whitespace one
    # space and none at its ends, without the empty ones.
    text = "\n".join(filter(None, map(" ".join, map(str.split, flat.split(_BREAK)))))
    return text, title


def _keep_line_breaks(flat: str) -> str:
    # The line breaks between the marks of a preformatted element (they
    # nest, as a pre may be in a pre) become breaks.
    pieces = flat.split(_MARK)
    kept = [pieces[0]]
    depth = 0
    for piece in pieces[1:]:
        depth += 1 if piece[0] == _START else -1
        kept.append(piece[1:].replace("\n", _BREAK) if depth else piece[1:])
    return "".join(kept)
