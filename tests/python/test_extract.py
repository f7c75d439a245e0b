"""Document text by name and content: binary files, gzip files (bombs and
corrupt ones included), HTML and XHTML, and plain text as index.py reads
it."""

from __future__ import annotations

import gzip
import io
import shutil
import tracemalloc
import zlib

import pytest
from wordmill._extract import BINARY_PROBE_BYTES, BinaryFile, Extracted, decode_utf8, extract

MAX = 1 << 20
# The head of a real PNG file: its signature and IHDR chunk.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000") + b"rest"


def gz(data: bytes) -> bytes:
    return gzip.compress(data, mtime=0)


@pytest.mark.parametrize(
    ("name", "data", "offset"),
    [
        ("image.png", PNG, 8),
        ("image.txt", PNG, 8),
        ("page.html", b"<p>x</p>\0", 8),
        ("late.txt", b"x" * (BINARY_PROBE_BYTES - 1) + b"\0", BINARY_PROBE_BYTES - 1),
        ("image.png.gz", gz(PNG), 8),
        ("archive.tar.gz", gz(b"name\0\0\0mode"), 4),
        # Text in UTF-16 is not read: it is taken for binary as grep takes it.
        ("utf16.html", "\ufeff<p>x</p>".encode("utf-16-le"), 3),
    ],
)
def test_binary_files_are_refused(name: str, data: bytes, offset: int) -> None:
    with pytest.raises(BinaryFile, match=f"^a binary file \\(a NUL byte at offset {offset}\\)$"):
        extract(name, data, max_bytes=MAX)


def test_a_program_is_binary(tmp_path: object) -> None:
    program = shutil.which("ls")
    assert program is not None
    with open(program, "rb") as stream:
        data = stream.read()
    with pytest.raises(BinaryFile) as caught:
        extract("ls", data, max_bytes=len(data))
    assert isinstance(caught.value, ValueError)


def test_a_nul_past_the_probe_is_text() -> None:
    data = b"x" * BINARY_PROBE_BYTES + b"\0tail"
    assert extract("late.txt", data, max_bytes=MAX).text == data.decode()


@pytest.mark.parametrize(
    "data",
    [
        b"plain words\r\nand lines\n",
        "caf\u00e9 \u2014 na\u00efve\n".encode(),
        b"bad \xff byte\nsecond \xc3 line\n",
        b"\xef\xbb\xbfa byte order mark",
        b"",
        b"# Markdown <b>stays</b> &amp; as it is\n",
    ],
)
@pytest.mark.parametrize("name", ["notes.txt", "README.md", "Makefile", "notes.txt.gz"])
def test_other_files_are_read_as_utf8_text(name: str, data: bytes) -> None:
    text, problem, line = decode_utf8(data)
    given = gz(data) if name.endswith(".gz") else data
    assert extract(name, given, max_bytes=MAX) == Extracted(text, None, "text", problem, line)


def test_bad_utf8_is_read_as_u_fffd_and_placed() -> None:
    assert decode_utf8(b"bad \xff byte\nsecond \xc3 line\n") == (
        "bad \ufffd byte\nsecond \ufffd line\n",
        "byte 0xff at offset 4",
        1,
    )
    assert decode_utf8(b"ok\n\xe9") == ("ok\n\ufffd", "byte 0xe9 at offset 3", 2)
    assert decode_utf8(b"fine") == ("fine", None, 0)


def test_gzip_with_several_members_is_read_whole() -> None:
    data = gz(b"first part\n") + gz(b"second part\n")
    assert extract("log.txt.gz", data, max_bytes=MAX).text == "first part\nsecond part\n"


@pytest.mark.parametrize("name", ["page.html.gz", "PAGE.HTM.GZ", "page.xhtml.gz"])
def test_the_name_without_gz_says_the_kind(name: str) -> None:
    extracted = extract(name, gz(b"<title>T</title><p>a</p><p>b</p>"), max_bytes=MAX)
    assert (extracted.kind, extracted.title, extracted.text) == ("html", "T", "a\nb")


def test_a_gzip_bomb_is_refused_before_it_takes_the_memory() -> None:
    # A gigabyte of zeros in about a megabyte.
    stream = io.BytesIO()
    zeros = bytes(1 << 20)
    with gzip.GzipFile(fileobj=stream, mode="wb", compresslevel=9, mtime=0) as packed:
        for _ in range(1024):
            packed.write(zeros)
    bomb = stream.getvalue()
    assert len(bomb) < 2 << 20
    limit = 16 << 20
    tracemalloc.start()
    try:
        with pytest.raises(
            ValueError,
            match=f"^decompressed, the file is over {limit} bytes, the most it may hold$",
        ):
            extract("zeros.txt.gz", bomb, max_bytes=limit)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 2 * limit + (4 << 20)


def test_exactly_the_limit_is_taken() -> None:
    data = b"a" * 1000
    assert extract("x.txt.gz", gz(data), max_bytes=1000).text == data.decode()
    with pytest.raises(ValueError, match="over 999 bytes"):
        extract("x.txt.gz", gz(data), max_bytes=999)


def corrupted(data: bytes) -> bytes:
    # A byte in the middle of the deflate stream, not in the header.
    middle = len(data) // 2
    return data[:middle] + bytes([data[middle] ^ 0x55]) + data[middle + 1 :]


TEXT = b"".join(b"line %d of a text that compresses\n" % number for number in range(2000))


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (b"plain text", "^not a gzip file: it does not start with the gzip signature$"),
        (gz(TEXT)[:-100], "^a gzip file cut short: its compressed stream ends early$"),
        (gz(TEXT)[:5], "^a gzip file cut short"),
        (b"", "^$|."),
        (corrupted(gz(TEXT)), "^a corrupt gzip file: "),
        (gz(TEXT)[:-8] + b"\0\0\0\0" + gz(TEXT)[-4:], "^a corrupt gzip file: CRC check failed"),
        (gz(TEXT) + b"junk", "^a corrupt gzip file: bytes after its end that are not gzip$"),
    ],
    ids=["not gzip", "cut short", "only a header", "empty", "corrupt", "bad crc", "junk after"],
)
def test_a_bad_gzip_file_is_a_clear_value_error(data: bytes, message: str) -> None:
    if not data:
        # An empty file holds no member: empty text, as gzip reads it.
        assert extract("empty.txt.gz", data, max_bytes=MAX).text == ""
        return
    with pytest.raises(ValueError, match=message) as caught:
        extract("x.txt.gz", data, max_bytes=MAX)
    assert not isinstance(caught.value, (OSError, EOFError, zlib.error))


PAGE = b"""<!DOCTYPE html>
<html lang="en"><head>
<meta charset="utf-8">
<title>  The   Ship &amp; Its
  Chandlery </title>
<style>p { color: red } .hidden { display: none }</style>
<script>var hidden = "<p>scripted</p>"; if (a < b && c > d) {}</script>
<link rel="stylesheet" href="style.css">
</head>
<body class="attribute-value">
<!-- a comment with words -->
<h1 title="attribute words">Harbour</h1>
<p>first<br>second</p><p>third &eacute;t&#233; &#x263A; &lt;tag&gt; &nbsp;x</p>
<table><tr><td>cell1</td><td>cell2</td></tr><tr><th>cell3</th></tr></table>
<ul><li>item<ul><li>inner</li></ul>after</li></ul>
<p>in<b>line</b> <a href="http://example.com/link-words">link</a>, kept</p>
<noscript>enable scripts</noscript><template><p>template words</p></template>
<![CDATA[html cdata]]>
<pre>pre line one
   pre line two</pre>
<div>unclosed <span>nested <p>para
<p>para two</div></div></span>
stray &amp text < not a tag
<img src="x.png" alt="alt words"><iframe>frame words</iframe>
</body></html>
"""

PAGE_TEXT = """Harbour
first
second
third \u00e9t\u00e9 \u263a <tag> x
cell1
cell2
cell3
item
inner
after
inline link, kept
pre line one
pre line two
unclosed nested
para
para two
stray & text < not a tag"""


@pytest.mark.parametrize("name", ["page.html", "page.HTM", "page.html.gz"])
def test_html_is_read_for_its_visible_text(name: str) -> None:
    data = gz(PAGE) if name.endswith(".gz") else PAGE
    extracted = extract(name, data, max_bytes=MAX)
    assert extracted == Extracted(PAGE_TEXT, "The Ship & Its Chandlery", "html")


@pytest.mark.parametrize(
    ("markup", "text"),
    [
        (b"<p>one</p><p>two</p>", "one\ntwo"),
        (b"one<br>two<br/>three", "one\ntwo\nthree"),
        (b"<table><td>one<td>two</table>", "one\ntwo"),
        (b"<td>one</td><td>two</td>", "onetwo"),
        (b"<div>one</div>two<div>three</div>", "one\ntwo\nthree"),
        (b"one<span>two</span>three", "onetwothree"),
        (b"one <i>two</i>\n  three", "one two three"),
        (b"<h2>one</h2><h3>two</h3><hr>three", "one\ntwo\nthree"),
        (b"", ""),
        (b"<<<>>>&&&", "<<<>>>&&&"),
        (b"<p", ""),
        (b"</p></div></body>text", "text"),
        (b"<script>never closed <p>x</p>", ""),
        (b"<style>p{}</style>after", "after"),
        (b"<!-- unterminated comment <p>x</p>", ""),
        (b"<svg><title>svg title</title><text>drawn</text></svg>", "svg titledrawn"),
        (b"<pre>one<pre>two\nthree</pre>four\nfive</pre>", "one\ntwo\nthree\nfour\nfive"),
        (b"<textarea>typed\ntext</textarea>", "typed\ntext"),
        (b"\x7fmarks\x7fbreak", "marks\nbreak"),
        (b"\xef\xbb\xbf<p>after a byte order mark</p>", "after a byte order mark"),
    ],
)
def test_html_markup(markup: bytes, text: str) -> None:
    assert extract("x.html", markup, max_bytes=MAX).text == text


# Past the binary probe, so that a NUL byte in the page reaches the parser.
PAST_THE_PROBE = b"<!--" + b"x" * BINARY_PROBE_BYTES + b"-->"


@pytest.mark.parametrize(
    ("markup", "text"),
    [
        (b"<pre>a\n<pre>b\nc</pre>d\ne</pre>f\ng", "a\nb\nc\nd\ne\nf g"),
        (
            b"<pre>one\n<object><pre>gone\nhere</pre></object>two\nthree</pre>four\nfive",
            "one\ntwo\nthree\nfour five",
        ),
        (b"<p>0</p><noscript><pre>x\ny</pre></noscript><pre>p\nq</pre>r\ns", "0\np\nq\nr s"),
        (b"<pre>x <span>a\nb</span>\n<b>c</b></pre>", "x a\nb\nc"),
        (b"<pre>a < b\n> c &lt;\n&gt;</pre>", "a < b\n> c <\n>"),
        (PAST_THE_PROBE + b"<pre>x\0>y\nz\0< w</pre>v\nu", "x>y\nz< w\nv u"),
        (
            "<pre>\x01>a\n\x01< b\n\ufdd0c</pre>".encode(),
            "\x01>a\n\x01< b\n\ufdd0c",
        ),
        (b"<pre>&#0;a\n&#x0;b</pre>", "\ufffda\n\ufffdb"),
        (b"<p>a<pre>\n\nlead\n\n\ntrail\n\n</pre>b</p>", "a\nlead\ntrail\nb"),
        (b"<table><tr><td><pre>c\nd</pre></td><td>e\nf</td></tr></table>", "c\nd\ne f"),
        (
            b"<listing>l\nm</listing><xmp><b>x\ny</b></xmp><plaintext>p\n<q>",
            "l\nm\n<b>x\ny</b>\np\n<q>",
        ),
        (b"<pre>\x7fa\nb\x7f</pre>", "a\nb"),
        (b"<textarea>a\n\nb</textarea><pre>c\rd\r\ne</pre>", "a\nb\nc\nd\ne"),
        (b"<p>a</p><script>x</script><p>b</p>", "a\nb"),
        (b"<div>a<script>s</script></div>b<style>c</style>d", "a\nbd"),
        (b"<object><p>x</p><div>y</div></object>z", "z"),
        (b"<ul><li>a</li>\n  <li>b</li>\n</ul>tail", "a\nb\ntail"),
        (b"<span><div>in</div></span>out", "in\nout"),
    ],
)
def test_html_lines(markup: bytes, text: str) -> None:
    # Line breaks kept in preformatted elements, nested, beside hidden ones,
    # and with the characters of the page that come nearest to the marks
    # the extraction puts around them; and the breaks around blocks beside
    # hidden elements.
    assert extract("x.html", markup, max_bytes=MAX).text == text


@pytest.mark.parametrize(
    ("markup", "text", "problem"),
    [
        (
            b"\xef\xbb\xbf<p>caf\xc3\xa9 \xe2\x80\x94 na\xc3\xafve</p>",
            "caf\u00e9 \u2014 na\u00efve",
            None,
        ),
        (b"<p>caf\xc3\xa9\xc2\xa0x</p>", "caf\u00e9 x", None),
        (b"<p>caf\xc3\xa9 \xe9t\xc3</p>", "caf\u00e9 \ufffdt\ufffd", "byte 0xe9 at offset 9"),
        (b'<meta charset="cp1252"><p>\x93caf\xe9\x94</p>', "\u201ccaf\u00e9\u201d", None),
    ],
)
def test_html_text_beyond_ascii(markup: bytes, text: str, problem: str | None) -> None:
    extracted = extract("x.html", markup, max_bytes=MAX)
    assert (extracted.text, extracted.problem) == (text, problem)


@pytest.mark.parametrize(
    ("markup", "title", "problem"),
    [
        (b'<meta charset="iso-8859-1"><title>caf\xe9</title>', "caf\u00e9", None),
        (
            b"<meta http-equiv=Content-Type content='text/html; charset=windows-1252'>"
            b"<title>\x93q\x94</title>",
            "\u201cq\u201d",
            None,
        ),
        (b'<meta charset="koi8-r"><title>\xf0\xd2\xc9</title>', "\u041f\u0440\u0438", None),
        (b'<meta charset="utf-8"><title>caf\xe9</title>', "caf\ufffd", "byte 0xe9 at offset 32"),
        (b"<title>caf\xc3\xa9</title>", "caf\u00e9", None),
        (b'<meta charset="no-such-thing"><title>\xff</title>', "\ufffd", "byte 0xff at offset 37"),
        (b'<?xml version="1.0" encoding="ISO-8859-1"?><title>\xe9</title>', "\u00e9", None),
    ],
)
def test_html_is_decoded_by_its_declared_encoding(
    markup: bytes, title: str, problem: str | None
) -> None:
    extracted = extract("x.html", markup, max_bytes=MAX)
    assert (extracted.title, extracted.problem) == (title, problem)


@pytest.mark.parametrize(
    "markup", [b"<p>words</p>", b"<title> </title><p>w</p>", b"<svg><title>drawing</title></svg>"]
)
def test_a_page_without_a_title(markup: bytes) -> None:
    assert extract("x.html", markup, max_bytes=MAX).title is None


XHTML = b"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"
  "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>An XHTML page</title>
<script type="text/javascript" src="code.js"/>
</head><body>
<p>before<br/>after</p>
<p>data <![CDATA[a < b & c]]> end</p>
<div/><p>kept &amp; read</p>
<script><![CDATA[ if (a < b) { hidden(); } ]]></script>
</body></html>
"""


def test_xhtml_is_read_as_xml_would_read_it() -> None:
    # As HTML, "<script .../>" would leave the script open over the page,
    # and CDATA would be a comment.
    assert extract("page.xhtml", XHTML, max_bytes=MAX) == Extracted(
        "before\nafter\ndata a < b & c end\nkept & read", "An XHTML page", "html"
    )
    as_html = extract("page.html", XHTML, max_bytes=MAX)
    assert "kept" not in as_html.text


def test_a_frameset_page() -> None:
    page = b"<html><head><title>F</title></head><frameset><frame src=a.html></frameset></html>"
    assert extract("x.html", page, max_bytes=MAX) == Extracted("", "F", "html")
