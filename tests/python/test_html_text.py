"""The one-pass HTML reader (the module's `_html_visible_text`, through
`_extract._read_visible_text`) against the full parse it stands in for
(`_extract._parsed_visible_text`): the same text and title on every page of
the machine's documentation, on a table of hostile pages and on random ones
made of hostile pieces; and the pages it does not follow go to the parse."""

from __future__ import annotations

import gzip
import html.entities
import pathlib
import random
import time

import _wordmill
import pytest
from wordmill._extract import (
    Extracted,
    _declared_encoding,
    _html_source,
    _parsed_visible_text,
    _read_visible_text,
    html_text,
)

DOC_ROOTS = ("/usr/share/doc", "/usr/share/gtk-doc", "/usr/share/gettext", "/usr/lib")
# One in this many of the pages below here: rustdoc's, 110,000 pages that
# bench/html_extract.py --every reads in full.
SAMPLED_ROOTS = {"/root/.rustup": 250}
SUFFIXES = (".html", ".htm", ".xhtml", ".html.gz", ".htm.gz")


def both(source: str | bytes) -> tuple[tuple[str, str] | None, tuple[str, str]]:
    return _read_visible_text(source), _parsed_visible_text(source)


def machine_pages() -> list[pathlib.Path]:
    found: list[pathlib.Path] = []
    roots = [(root, 1) for root in DOC_ROOTS] + list(SAMPLED_ROOTS.items())
    for root, every in roots:
        base = pathlib.Path(root)
        if not base.is_dir():
            continue
        pages = sorted(
            path for path in base.rglob("*.htm*") if path.name.lower().endswith(SUFFIXES)
        )
        found += [path for path in pages[::every] if path.is_file()]
    return found


def test_the_reader_gives_the_parse_on_every_page_here() -> None:
    pages = machine_pages()
    if len(pages) < 100:
        pytest.skip("this machine has fewer than 100 HTML pages to compare on")
    followed = readings = 0
    differing = []
    for path in pages:
        data = path.read_bytes()
        if path.name.lower().endswith(".gz"):
            data = gzip.decompress(data)
        if b"\0" in data:
            continue
        for xhtml in (False, True):
            readings += 1
            source, _, _ = _html_source(data, _declared_encoding(data), xhtml=xhtml)
            read, parsed = both(source)
            if read is None:
                continue
            followed += 1
            if read != parsed:
                differing.append(f"{path} (xhtml={xhtml})")
    assert differing == []
    # Most real pages are followed, or the comparison would prove little.
    assert followed >= 0.9 * readings, (followed, readings)


# Each page is followed by the reader and gives the parse's text and title.
FOLLOWED = [
    # Comments: cut short, and their odd endings.
    "<p>a<!-- b <p>c",
    "a<!-->b<!--->c<!---->d",
    "a<!-- x --!> b <!-- y ---> c <!-- --!-> z --> d",
    "a<!--<!-- -->b<!--x--!y-->c<!-- - -- ->d-->e",
    "a<!--",
    "a<!-",
    # Doctype, bogus comments, CDATA outside foreign content.
    '<!DOCTYPE html PUBLIC "a>b">c<!doctype x>d',
    "<?xml x?>a</ x>b<!x>c</>d<![CDATA[x]]>y</3>z<!>w",
    "a<b<c<1 d< e</",
    "a</",
    "a<",
    # Attributes: quoted ">" and "/", unquoted ones, odd names.
    '<p title="a>b">c</p><p title=\'a>b\' x=y>d</p><p a=b>c>e<p a = "x" = y>f',
    "<p a=b/>g</p><p/x>h<p =x>i<p \"a'=b>j<p a='' b=\"\"c>k",
    "<p a='x",
    "<p a=x",
    '<p a="x>',
    # Script data: strings that look like its end, and the escapes.
    '<script>var s = "</scr" + "ipt>";</script>after',
    '<script>if (a<b) x = "<!--";</script>after',
    '<script><!-- document.write("<script>x</script>"); --></script>after',
    "<script><!--<script></script>still</script>after",
    "<script><!--<script>--></script>after",
    "<script><!-- <script> </script> --> </script>after",
    "<script><!--->x</script>after",
    "<SCRIPT>x</ScRiPt >after</p>",
    "<script>x</scripty>y</script/>z",
    "<script>x</script a='</script>'>y",
    "<script>never closed <p>x",
    "<script><!--<script>never",
    # Raw text and RCDATA elements.
    "<style>p>b{}</style>a<style>x</STYLE\n>b",
    "<textarea>x &lt; <p>y</textarea>z<textarea>\n\nkept\n lines</textarea>",
    "<xmp><b>&amp;</b>\nline</xmp>x<iframe><p>x</iframe>y<noembed>z</noembed>w",
    "<noframes><p>x</noframes>y",
    "<p>a<plaintext>b</plaintext><i>&amp;\nc",
    "<title>a</ti",
    "<textarea>never closed &amp; more",
    # The title.
    "<title> a &amp;\n b </title><title>second</title><p>x",
    "<head></head><title>after the head</title><body>x",
    "<p>x<title>in the body</title>y",
    "<title></title>x",
    "<title> \t </title>x",
    "<html><head><title>T</title></head> <body>x",
    "&nbsp;<title>in the body, after text</title>",
    "<br><title>in the body</title>",
    "<title>a\x7fb</title>c\x7fd",
    # Character references.
    "&amp &ampx &notit; &notin; &not &noti &NotNestedGreaterGreater; &CounterClockwiseContourIntegral;",
    "&#0; &#x110000; &#xD800; &#xdfff; &#128; &#x81; &#x9F; &#65 &#x41g &#; &#x; &#X4a;",
    "&#99999999999999999999; &#x0000000041; &unknown; &; && &#a &lt",
    "&nbsp;x&nbsp;&#32;y&#x3000;z &#127;w &#10;v",
    "<pre>a&#13;b&#10;c\rd\r\ne</pre>",
    "<p>&lt;&gt;&quot;&apos;&copy&reg;&AMP&LT</p>",
    # Whitespace of every kind.
    "a\x0bb\x0cc\x1cd\x1fe\u00a0f\u2028g\u3000h\x85i\u200bj\u2060k\u1680l\u202fm\u205fn",
    "<pre>a \u00a0 b\n\n\nc  d\n</pre>",
    # Tables.
    "<table><tr><td>a<table><tr><td>b</table>c</td><td>d</table>e",
    "<table><caption>c</caption><colgroup><col></colgroup><thead><tr><th>h</thead>"
    "<tbody><tr><td>x</td></tbody><tfoot><tr><td>f</tfoot></table>after",
    "<table>\n <tr>\n  <td>a</td>\n  <td>b\n </tr>\n</table>",
    "<table><td>implied</td></table><table><tr><th>h<td>d</tr></table>",
    "x<td>ignored</td>y</table>z<tr>w",
    "<table><tr><td><p>a<td>b</table>",
    "<table><tr><td>a</tr><tr><td>b</tbody><td>c</table>",
    "<table><col><col><tr><td>a</table>",
    "<table><tr><td><b>bold</b> a</td></tr></table>",
    "<table><tr><td><b>a</td><td>b</b></td></table>",
    "<table><script>x</script><style>y</style><tr><td>z</table>",
    "<table><tr><td>a</caption>b</col>c</td></table>",
    "<table><caption>a<td>b</table>",
    "<table><form><tr><td>a</table>",
    # Blocks and the end tags that close them, or not.
    "<p>a<div>b</div>c</p>d",
    "a</div>b</p>c</br>d</li>e</dd>f</h2>g",
    "<li>a<li>b<ul><li>c<li>d</ul>e",
    "<dl><dt>a<dd>b<dt>c</dl>d",
    "<h1>a<h2>b</h1>c<h3>d</h4>e",
    "<span><legend>x</span>y",
    "<p>a<span>b<p>c</span>d",
    "<pre>a\nb<pre>c\nd</pre>e\nf</pre>g\nh",
    "<listing>\na\nb</listing>c\nd",
    "<pre>\nx\n</pre>",
    "<object><p>x</object>y<object>a<object>b</object>c</object>d",
    "<div><object>a</div>b</object>c",
    "<noscript><p>q</noscript>c",
    "<p>a<noscript>b</noscript>c",
    "<head><noscript><link><style>x</style></noscript><title>t</title></head>x",
    "<head><noscript>text</noscript><title>t</title>",
    "<head><noscript><p>x</noscript>y",
    "<template><p>x</template>y<template><template>a</template>b</template>c",
    "</template>a<template><script>x</template></script></template>b",
    "<template><svg><path/></svg></template>a",
    "<head><template><link></template><title>t</title>",
    "<form><form>x</form>y</form>z",
    "a<hr>b<hr/>c<br/>d</br >e",
    "<address>a<p>b</address>c",
    "<center><dir><menu><main><nav>a</nav></main></menu></dir></center>b",
    "<button>a<p>b</button>c",
    "<a href=x>a</a><a>b</a>",
    "<b>a</b><i>b<em>c</em></i><nobr>d</nobr>",
    "<DIV>UPPER</div><P>case</P>",
    # A table closes an open p but in quirks mode (no doctype first).
    "<p>a<noscript>b<table></table>c</noscript>d",
    "<!DOCTYPE html><p>a<noscript>b<table></table>c</noscript>d",
    "<!-- first --><!doctype HTML ><p>a<pre>b<table></table>c\nd",
    "<p>a<!DOCTYPE html><p>b<noscript>c<table></table>d",
    # Formatting elements closed by others and made again where text follows.
    "<a>1<a>2</a>3<nobr>a<nobr>b</nobr>c",
    "<p><b>x</p>y</b>z<p><i><u>a</p>b</i>c",
    '<h3><a name="x"/>title</h3><pre>code</pre><a href="y">z</a>',
    "<b><i>a</b>b</i>c",
    "<b>a<span>b</b>c</span>d",
    "<td><b>a</td>b",
    "<table><tr><td><i>a</td><td>b</i>c</table>d",
    "<b>1<object><i>2</object>3</b>4",
    "<i>a<br>b</br>c<img>d<hr>e</i>f",
    "<div><b>a</div>\n<pre>\nb</pre></b>c",
    "<span>a<div>b</span>c</div>d",
    "<unknown-el>a<p>b</unknown-el>c",
    "<div/>a</div>b",
    "<html><body><p>a</body>b</html>c",
    "</body>a</html>b<p>c",
    "<head>a<title>t</title>",
    "<html>\n<head>\n</head>\n<body>\n<p>x</p>\n</body>\n</html>\n",
    "\ufeff<p>after a byte order mark</p>",
    # A select's options and text.
    "<select><option>a<option>b</select>c<select>text<optgroup><option>d</optgroup></select>",
    "<select><option>a</optgroup>b</option>c</select>d<p>e<select><script>x</script></select>",
    "<b><select><optgroup>x<option>a<optgroup>y</select>z</b>",
    # SVG drawings.
    '<svg viewBox="0 0 1 1"><path d="x"/><text>words <tspan>in</tspan></text></svg>after',
    "<p>a<svg/>b<svg><g></g></svg>c",
    "<td><svg><circle/></svg></td>",
    "",
    " \n\t ",
]

# Each page goes to the full parse: the reader does not follow it.
PARSED = [
    "<table>x<tr><td>y</table>",
    "<table><p>x</table>",
    "<table><tr><span>x</span></table>",
    "<table>&nbsp;<tr><td>x</table>",
    "<table><input type=hidden><tr><td>x</table>",
    "<b>1<p>2</b>3</p>",
    "<i><div>a</i>b</div>",
    # A doctype whose mode is not worked out, then a table in a p.
    '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN"><p>a<table></table>',
    # A fourth formatting element like three before it.
    "<b>a<b>b<b>c<b>d</b>e",
    "<select><div>x</div></select>",
    "<table><tr><td><select><option>a</select></table>",
    "<select><option>a<select>b",
    "<option>a</option>",
    "<math><mi>x</mi></math>",
    "<dialog>x</dialog>",
    "<search>x</search>",
    "<ruby>a<rt>b</rt></ruby>",
    "<svg><desc>x</desc></svg>",
    "<svg><foreignObject><p>x</p></foreignObject></svg>",
    "<svg><![CDATA[x]]></svg>",
    "<svg><p>x</svg>",
    "<svg><style>x</style></svg>",
    "<frameset><frame></frameset>",
    "<button>a<button>b",
    "<applet>x</applet>",
    "<marquee>x</marquee>",
    "<div>" * 600 + "deep",
    "<form>a<div></form>b</div><form>c",
    "<head><template><title>t</title></template>",
    "<template><col><iframe>x</template>y",
    "<template><tr><script>x</template>y</script>z",
]


@pytest.mark.parametrize("page", FOLLOWED)
def test_the_reader_follows_these_and_gives_the_parse(page: str) -> None:
    read, parsed = both(page.encode("utf-8"))
    assert read is not None
    assert read == parsed


@pytest.mark.parametrize("page", PARSED)
def test_pages_not_followed_go_to_the_parse(page: str) -> None:
    data = page.encode("utf-8")
    assert _read_visible_text(data) is None
    text, title = _parsed_visible_text(data)
    assert html_text(data) == Extracted(text, title or None, "html")


def test_nul_bytes_and_lone_surrogates_go_to_the_parse() -> None:
    # A NUL byte is dropped or replaced by the parser, depending on where.
    assert _read_visible_text(b"<p>a\0b</p><title>\0</title>") is None
    # A str with a lone surrogate (as some codecs make) has no UTF-8.
    assert _read_visible_text("<p>a\ud800b</p>") is None


def test_bytes_that_are_not_utf8_are_read_as_their_decoding() -> None:
    data = b"<title>\xff t</title><p>a\xc3</p><p>\xe2\x82 b\xf0\x9f\x98\x80"
    assert _wordmill._html_visible_text(data, check_utf8=True) is None
    source, problem, line = _html_source(data, None, xhtml=False)
    assert isinstance(source, str) and problem == "byte 0xff at offset 7" and line == 1
    read, parsed = both(source)
    assert read is not None and read == parsed
    assert html_text(data) == Extracted(parsed[0], parsed[1], "html", problem, line)


@pytest.mark.parametrize(
    "data",
    [
        b"<meta charset=latin1><title>caf\xe9</title><p>\x93quoted\x94 \xa0x",
        b'<?xml version="1.0" encoding="iso-8859-2"?><p>\xb1\xe6</p>',
        "<meta charset=utf-8><p>plain \u00e9</p>".encode(),
    ],
)
def test_declared_encodings_then_the_reader(data: bytes) -> None:
    for xhtml in (False, True):
        source, _, _ = _html_source(data, _declared_encoding(data), xhtml=xhtml)
        read, parsed = both(source)
        assert read is not None and read == parsed
        assert html_text(data, xhtml=xhtml) == Extracted(parsed[0], parsed[1] or None, "html")


def test_every_named_reference_as_the_parse_reads_it() -> None:
    # In text, each name of the table alone, then followed by letters, a
    # digit and ";" (which the longest match must not take in).
    names = sorted(html.entities.html5)
    page = "".join(f"<p>&{name}</p><p>&{name}x1;</p>" for name in names).encode()
    read, parsed = both(page)
    assert read is not None and read == parsed


def test_every_numeric_reference_below_0x10000_as_the_parse_reads_it() -> None:
    page = "".join(f"<p>&#{code};&#x{code:x}z" for code in range(0x10000)).encode()
    read, parsed = both(page)
    assert read is not None and read == parsed


# Pieces of hostile pages, put together at random below.
PIECES = [
    "<p>",
    "</p>",
    "<div>",
    "</div>",
    "<pre>",
    "</pre>",
    "<li>",
    "</li>",
    "<ul>",
    "</ul>",
    "<table>",
    "</table>",
    "<tr>",
    "</tr>",
    "<td>",
    "</td>",
    "<th>",
    "<tbody>",
    "<caption>",
    "</caption>",
    "<col>",
    "<colgroup>",
    "<b>",
    "</b>",
    "<i>",
    "</i>",
    "<a href='x'>",
    "</a>",
    "<span>",
    "</span>",
    "<br>",
    "</br>",
    "<hr>",
    "<h1>",
    "</h1>",
    "<h2>",
    "</h3>",
    "<dl>",
    "<dt>",
    "<dd>",
    "</dd>",
    "<form>",
    "</form>",
    "<object>",
    "</object>",
    "<noscript>",
    "</noscript>",
    "<template>",
    "</template>",
    "<svg>",
    "</svg>",
    "<path/>",
    "<g>",
    "</g>",
    "<script>",
    "</script>",
    "<script><!--",
    "-->",
    "<style>",
    "</style>",
    "<title>",
    "</title>",
    "<textarea>",
    "</textarea>",
    "<xmp>",
    "</xmp>",
    "<head>",
    "</head>",
    "<body>",
    "</body>",
    "<html>",
    "</html>",
    "<!--",
    "--!>",
    "<!-->",
    "<!doctype html>",
    "<?pi?>",
    "</ bogus>",
    "<![CDATA[",
    "]]>",
    "<",
    ">",
    "</",
    "&",
    "&amp;",
    "&amp",
    "&lt",
    "&#",
    "&#x",
    "&#65;",
    "&#x1F600;",
    "&#128;",
    "&#0;",
    "&notin;",
    "&notit;",
    "&nbsp;",
    "'",
    '"',
    "=",
    "/",
    " ",
    "\n",
    "\r\n",
    "\r",
    "\t",
    "\x0c",
    "\u00a0",
    "\u2028",
    "\x7f",
    "word",
    "Two words",
    "caf\u00e9",
    "\U0001f600",
    '<p class="a>b">',
    "<p a='x'/>",
    "<legend>",
    "</legend>",
    "<listing>",
    "<center>",
    "<address>",
    "<unknown>",
    "</unknown>",
    "<img src=x>",
    "<meta charset=x>",
    "<link>",
    "<iframe>",
    "</iframe>",
    "<plaintext>",
    "<select>",
    "</select>",
    "<option>",
    "</option>",
    "<optgroup>",
    "</optgroup>",
]


def random_page(rng: random.Random) -> str:
    return "".join(rng.choice(PIECES) for _ in range(rng.randint(1, 40)))


def test_random_hostile_pages_give_the_parse() -> None:
    rng = random.Random(20270105)
    followed = 0
    differing = []
    for _ in range(4000):
        page = random_page(rng).encode("utf-8")
        read, parsed = both(page)
        if read is None:
            continue
        followed += 1
        if read != parsed:
            differing.append(page)
    assert differing[:5] == []
    assert followed >= 1000, followed


# Pages whose reading could take time growing faster than their size: each
# a piece repeated, or a start and a piece repeated after it.
GROWING = [
    ("", "<p><b>x</p>y</b>"),  # formatting elements made again before text
    ("", "<div><i>a</div>b</i>"),
    ("", "<a>x<a>y"),
    ("", "<td>a<table><tr><td>b</table>"),
    ("", "<p>x<p>y</p>"),
    ("", "<li>a<ul><li>b</ul>"),
    ("", "</div></span></b>"),
    ("<!--", "-!-"),
    ("<script><!--", "<script>-"),
    ("<title>", "</titl&amp"),
    ("", "&notin&#x"),
    ("<p a", " b='>' c=d"),
    ("<template>", "<template><p>"),
    ("", "<svg><g>x</g></svg>"),
]


@pytest.mark.alone
@pytest.mark.parametrize(("start", "piece"), GROWING)
def test_reading_grows_in_step_with_the_page(start: str, piece: str) -> None:
    def seconds(count: int) -> float:
        page = (start + piece * count).encode()
        best = float("inf")
        for _ in range(3):
            began = time.perf_counter()
            _wordmill._html_visible_text(page)
            best = min(best, time.perf_counter() - began)
        return best

    assert _wordmill._html_visible_text((start + piece * 40000).encode()) is not None
    small, large = seconds(20000), seconds(40000)
    assert large < 3.5 * small + 0.002, (small, large)
