"""Hostile and careless use of the native module: objects whose construction
never ran, and library messages that are not valid UTF-8 or hold NUL bytes.

Whatever can crash the interpreter runs in a child interpreter, so that a
crash fails its test instead of ending the test run. A child prints one line
per probe, `what: ExceptionType: message` (or `what: no error`), and the
test compares those lines with the ones expected.
"""

from __future__ import annotations

import importlib
import inspect
import os
import subprocess
import sys
import textwrap

import _wordmill
import pytest
from _wordmill import query

UNINITIALIZED = "{name} is not initialized"


def run_child(code: str, *args: str) -> list[str]:
    """The lines a child interpreter prints running `code` with `args`; a
    child that does not exit normally (a signal, an uncaught exception, a
    hang) fails the test with what it printed."""
    try:
        completed = subprocess.run(
            [sys.executable, "-c", code, *args],
            capture_output=True,
            text=True,
            timeout=120,
        )
    except subprocess.TimeoutExpired as expired:
        pytest.fail(f"the child hung; it printed:\n{expired.stdout}")
    assert completed.returncode == 0, (
        f"exit status {completed.returncode}\n"
        f"stdout:\n{completed.stdout}\nstderr:\n{completed.stderr}"
    )
    return completed.stdout.splitlines()


def native_classes() -> list[object]:
    """(module name, class name) of every class and enum of both modules."""
    return [
        pytest.param(module.__name__, name, id=name)
        for module in (_wordmill, query)
        for name, value in vars(module).items()
        if isinstance(value, type) and not issubclass(value, BaseException)
    ]


# ------------------------------------------- old pickle protocols, the base type

# Runs in the child: pickles a default-made instance of the class named by
# argv with protocols 0 and 1 (which go through copyreg._reduce_ex unless a
# class reduces itself) and loads it back.
OLD_PROTOCOLS = textwrap.dedent(
    """
    import importlib, pickle, sys
    cls = getattr(importlib.import_module(sys.argv[1]), sys.argv[2])
    try:
        obj = cls()
    except TypeError:
        obj = next(iter(cls.__members__.values()))  # an enum
    for protocol in (0, 1):
        try:
            copy = pickle.loads(pickle.dumps(obj, protocol=protocol))
            print(protocol, type(copy) is cls and copy is not obj)
        except TypeError as error:
            print(protocol, "TypeError", error)
    """
)

# Classes that Python cannot make without arguments (Token, TermColumn,
# TermCounts and _BufferView come only from the library).
NEEDS_ARGUMENTS = {
    "Analyzer",
    "QueryAnalyzer",
    "RewriteValidator",
    "TermColumn",
    "TermCounts",
    "TermExtractor",
    "Token",
    "_BufferView",
}


@pytest.mark.parametrize(("module", "name"), native_classes())
def test_old_pickle_protocols_pickle_or_refuse(module: str, name: str) -> None:
    if name in NEEDS_ARGUMENTS:
        pytest.skip("made only with arguments")
    cls = getattr(importlib.import_module(module), name)
    if "__setstate__" in vars(cls) or "__members__" in vars(cls):
        expected = ["0 True", "1 True"]
    else:
        refused = f"TypeError cannot pickle '{module}.{name}' object"
        expected = [f"0 {refused}", f"1 {refused}"]
    assert run_child(OLD_PROTOCOLS, module, name) == expected


BASE_TYPE = textwrap.dedent(
    """
    import _wordmill
    base = _wordmill.EnglishAnalyzer.__mro__[-2]
    class Derived(base):
        pass
    for make in (base, Derived, lambda: base.__new__(base)):
        try:
            make()
        except TypeError as error:
            print("TypeError", error)
    """
)


def test_the_common_base_type_cannot_be_created() -> None:
    assert run_child(BASE_TYPE) == [
        "TypeError cannot create 'pybind11_object' instances",
        "TypeError cannot create 'Derived' instances",
        "TypeError cannot create 'pybind11_object' instances",
    ]


# ------------------------------------------------ every member of every class

# Arguments that fit the methods taking some, so that each call reaches the
# conversion of `self` instead of failing on the argument count.
ARGUMENTS: dict[str, tuple[object, ...]] = {
    "analyze": ("x",),
    "analyze_batch": (["x"],),
    "analyze_term": ("x",),
    "analyze_terms": ("x",),
    "analyze_terms_arrow": (["x"],),
    "analyze_terms_batch": (["x"],),
    "analyze_to_string": ("x",),
    "count": (["x"],),
    "count_terms_arrow": (["x"],),
    "count_terms_batch": (["x"],),
    "count_terms_table": (["x"],),
    "extract": ("x",),
    "extract_arrow": (["x"],),
    "extract_batch": (["x"],),
    "extract_joined": ("x",),
    "extract_one": ("x",),
    "index": (["x"],),
    "keep_term": ("x",),
    "load_file": ("x.rules",),
    "load_file_located": ("x.rules",),
    "load_file_reporting": ("x.rules",),
    "normalize": ("x",),
    "parse": ("x",),
    "parse_located": ("x",),
    "parse_reporting": ("x",),
    "validate": ([],),
}

# Runs in the child: every public method (bound and unbound), every property
# (read, and written where it can be), the operators a class defines itself,
# and pickling, each on a new uninitialized instance of the class named by
# argv.
MEMBER_PROBE = textwrap.dedent(
    """\
    import inspect, operator, pickle, sys
    import _wordmill
    from _wordmill import query

    cls = getattr(sys.modules[sys.argv[1]], sys.argv[2])
    arguments = eval(sys.argv[3])

    def probe(what, use):
        try:
            use(cls.__new__(cls))
        except Exception as error:
            print(f"{what}: {type(error).__name__}: {error}", flush=True)
        else:
            print(f"{what}: no error", flush=True)

    for name in sorted(dir(cls)):
        member = inspect.getattr_static(cls, name)
        if name.startswith("_") or isinstance(member, staticmethod):
            continue
        if isinstance(member, property):
            probe(f"get {name}", lambda o: getattr(o, name))
            if member.fset is not None:
                probe(f"set {name}", lambda o: setattr(o, name, None))
        elif callable(member):
            args = arguments.get(name, ())
            probe(f"{name}()", lambda o: getattr(o, name)(*args))
            probe(f"unbound {name}()", lambda o: getattr(cls, name)(o, *args))
    operations = {
        "__int__": int,
        "__index__": operator.index,
        "__hash__": hash,
        "__repr__": repr,
        "__str__": str,
        "__eq__": lambda o: o == o,
        "__ne__": lambda o: o != o,
        "__getstate__": lambda o: o.__getstate__(),
    }
    for dunder, operation in operations.items():
        if dunder in vars(cls):
            probe(dunder, operation)
    probe("pickle.dumps", pickle.dumps)
    """
)


def expected_member_lines(module: str, name: str) -> list[str]:
    cls = getattr(sys.modules[module], name)
    refused = UNINITIALIZED.format(name=name)
    lines = []
    for member_name in sorted(dir(cls)):
        member = inspect.getattr_static(cls, member_name)
        if member_name.startswith("_") or isinstance(member, staticmethod):
            continue
        if isinstance(member, property):
            lines.append(f"get {member_name}: TypeError: {refused}")
            if member.fset is not None:
                lines.append(f"set {member_name}: TypeError: {refused}")
        elif callable(member):
            lines.append(f"{member_name}(): TypeError: {refused}")
            lines.append(f"unbound {member_name}(): TypeError: {refused}")
    for dunder in ("__int__", "__index__", "__hash__", "__repr__", "__str__", "__eq__", "__ne__"):
        if dunder in vars(cls):
            lines.append(f"{dunder}: TypeError: {refused}")
    if "__getstate__" in vars(cls):
        lines.append(f"__getstate__: TypeError: {refused}")
        lines.append(f"pickle.dumps: TypeError: {refused}")
    else:
        # Not picklable at all: refused by pickle itself, before any method.
        lines.append(f"pickle.dumps: TypeError: cannot pickle '{module}.{name}' object")
    return lines


@pytest.mark.parametrize(("module", "name"), native_classes())
def test_every_member_of_an_uninitialized_object_is_refused(module: str, name: str) -> None:
    lines = run_child(MEMBER_PROBE, module, name, repr(ARGUMENTS))
    assert lines == expected_member_lines(module, name)


# A pickle of four opcodes (protocol 2, the class, an empty argument tuple,
# NEWOBJ) makes an instance without ever calling __setstate__.
STATELESS_PICKLE = "b'\\x80\\x02c{module}\\n{name}\\n)\\x81.'"


@pytest.mark.parametrize(("module", "name"), native_classes())
def test_an_object_unpickled_without_its_state_is_refused(module: str, name: str) -> None:
    cls = getattr(sys.modules[module], name)
    code = textwrap.dedent(
        f"""\
        import pickle
        obj = pickle.loads({STATELESS_PICKLE.format(module=module, name=name)})
        print(type(obj).__name__)
        try:
            pickle.dumps(obj)
        except TypeError as error:
            print(error)
        """
    )
    pickled = "__getstate__" in vars(cls)
    refusal = (
        UNINITIALIZED.format(name=name) if pickled else f"cannot pickle '{module}.{name}' object"
    )
    assert run_child(code) == [name, refusal]


# ------------------------------------------------------ the reported cases

# (code run in the child, the first line of what it must raise); `u(cls)`
# makes an uninitialized instance.
PRELUDE = textwrap.dedent(
    """\
    import pickle
    from _wordmill import *
    from _wordmill.query import *

    def u(cls):
        return cls.__new__(cls)

    """
)

REPORTED = [
    pytest.param(
        'u(EnglishAnalyzer).analyze_terms("x")',
        "TypeError: EnglishAnalyzer is not initialized",
        id="analyze_terms",
    ),
    pytest.param(
        'pickle.loads(b"\\x80\\x02c_wordmill\\nEnglishAnalyzer\\n)\\x81.").analyze_terms("x")',
        "TypeError: EnglishAnalyzer is not initialized",
        id="stateless-pickle",
    ),
    pytest.param(
        'pickle.loads(b"\\x80\\x02c_wordmill.query\\nRewriteValidationResult\\n)\\x81.")'
        ".has_errors()",
        "TypeError: RewriteValidationResult is not initialized",
        id="stateless-pickle-result",
    ),
    pytest.param(
        "u(EnglishAnalyzerOptions).stop_words",
        "TypeError: EnglishAnalyzerOptions is not initialized",
        id="options-field",
    ),
    pytest.param(
        "pickle.dumps(u(EnglishAnalyzer))",
        "TypeError: EnglishAnalyzer is not initialized",
        id="pickle-dumps",
    ),
    pytest.param(
        "pickle.dumps([EnglishAnalyzer(), u(ParsedQuery)])",
        "TypeError: ParsedQuery is not initialized",
        id="pickle-dumps-nested",
    ),
    pytest.param(
        "u(AnalyzedQuery).clauses = []",
        "TypeError: AnalyzedQuery is not initialized",
        id="assign-record-list",
    ),
    pytest.param(
        "int(u(TermCharacterPolicy))",
        "TypeError: TermCharacterPolicy is not initialized",
        id="enum-int",
    ),
    pytest.param(
        'EnglishAnalyzer.analyze_terms(u(EnglishAnalyzer), "x")',
        "TypeError: EnglishAnalyzer is not initialized",
        id="unbound-call",
    ),
    pytest.param(
        'EnglishAnalyzer.analyze_terms_batch(u(EnglishAnalyzer), ["x", b"y"], threads=2)',
        "TypeError: EnglishAnalyzer is not initialized",
        id="unbound-batch-call",
    ),
]

# An uninitialized object passed to a constructor, a method, a field or an
# operator of an initialized one. An analyzer is converted as the Analyzer
# the parameter asks for, which is what the message names.
AS_ARGUMENT = [
    pytest.param(
        "TermExtractor(u(EnglishAnalyzer))",
        "TypeError: Analyzer is not initialized",
        id="extractor",
    ),
    pytest.param(
        'TermExtractor(u(EnglishAnalyzer)).extract("x")',
        "TypeError: Analyzer is not initialized",
        id="extractor-use",
    ),
    pytest.param(
        "QueryAnalyzer(u(EnglishAnalyzer))",
        "TypeError: Analyzer is not initialized",
        id="query-analyzer",
    ),
    pytest.param(
        "RewriteValidator(u(EnglishAnalyzer))",
        "TypeError: Analyzer is not initialized",
        id="validator",
    ),
    pytest.param(
        "EnglishAnalyzer(u(EnglishAnalyzerOptions))",
        "TypeError: EnglishAnalyzerOptions is not initialized",
        id="analyzer-options",
    ),
    pytest.param(
        "u(EnglishAnalyzer).__init__(u(EnglishAnalyzerOptions))",
        "TypeError: EnglishAnalyzerOptions is not initialized",
        id="init-with-uninitialized-options",
    ),
    pytest.param(
        "TermExtractor(EnglishAnalyzer(), u(TermExtractionOptions))",
        "TypeError: TermExtractionOptions is not initialized",
        id="extractor-options",
    ),
    pytest.param(
        "QueryAnalyzer(EnglishAnalyzer(), u(QueryAnalysisOptions))",
        "TypeError: QueryAnalysisOptions is not initialized",
        id="query-options",
    ),
    pytest.param(
        "QueryAnalyzer(EnglishAnalyzer()).analyze(u(ParsedQuery))",
        "TypeError: ParsedQuery is not initialized",
        id="analyze-parsed-query",
    ),
    pytest.param(
        "RewriteValidator(EnglishAnalyzer()).validate(u(QueryAnalysisOptions))",
        "TypeError: QueryAnalysisOptions is not initialized",
        id="validate-options",
    ),
    pytest.param(
        'RewriteValidator(EnglishAnalyzer()).validate([RewriteDefinition("a", "b"), '
        "u(RewriteDefinition)])",
        "TypeError: RewriteDefinition is not initialized",
        id="validate-list-item",
    ),
    pytest.param(
        "ParsedQuery(clauses=[u(ParsedClause)])",
        "TypeError: ParsedClause is not initialized",
        id="record-list-argument",
    ),
    pytest.param(
        "AnalyzedQuery().clauses = [AnalyzedClause(), u(AnalyzedClause)]",
        "TypeError: AnalyzedClause is not initialized",
        id="record-list-field",
    ),
    pytest.param(
        "ValidatedRewrite().definition = u(RewriteDefinition)",
        "TypeError: RewriteDefinition is not initialized",
        id="record-field",
    ),
    pytest.param(
        "LocatedRewrite(u(RewriteDefinition))",
        "TypeError: RewriteDefinition is not initialized",
        id="record-constructor",
    ),
    pytest.param(
        "TermExtractionOptions().character_policy = u(TermCharacterPolicy)",
        "TypeError: TermCharacterPolicy is not initialized",
        id="enum-field",
    ),
    pytest.param(
        "ParsedClause(u(ClauseOccur))",
        "TypeError: ClauseOccur is not initialized",
        id="enum-argument",
    ),
    pytest.param(
        "ANY == u(TermCharacterPolicy)",
        "TypeError: TermCharacterPolicy is not initialized",
        id="enum-compared",
    ),
    # The int conversion of the constructor's argument finds __index__
    # refusing, and the constructor then has no overload left.
    pytest.param(
        "RewriteKind(u(RewriteKind))",
        "TypeError: __init__(): incompatible constructor arguments."
        " The following argument types are supported:",
        id="enum-from-enum",
    ),
]


@pytest.mark.parametrize(("code", "raised"), REPORTED + AS_ARGUMENT)
def test_uninitialized_objects_raise_instead_of_crashing(code: str, raised: str) -> None:
    child = PRELUDE + textwrap.dedent(
        f"""\
        try:
            {code}
        except Exception as error:
            print(f"{{type(error).__name__}}: {{str(error).splitlines()[0]}}")
        """
    )
    assert run_child(child) == [raised]


# Construction that runs late still gives a working object: the refusal
# belongs to the missing value, not to the instance.
LATE_CONSTRUCTION = [
    pytest.param(
        'a = u(EnglishAnalyzer); a.__init__(); print(a.analyze_terms("Running dogs"))',
        "['run', 'dog']",
        id="init",
    ),
    pytest.param(
        "a = u(EnglishAnalyzer); a.__setstate__(EnglishAnalyzer().__getstate__()); "
        'print(a.analyze_terms("Running dogs"))',
        "['run', 'dog']",
        id="setstate",
    ),
    pytest.param(
        "p = u(TermCharacterPolicy); p.__setstate__(2); print(repr(p), p == ASCII_ALPHABETIC)",
        "<TermCharacterPolicy.ASCII_ALPHABETIC: 2> True",
        id="enum-setstate",
    ),
    pytest.param(
        'e = pickle.loads(pickle.dumps(TermExtractor(EnglishAnalyzer()))); print(e.extract("dogs"))',
        "['dog']",
        id="pickle-round-trip",
    ),
    pytest.param(
        "a = u(EnglishAnalyzer)\n"
        "try:\n"
        '    a.analyze_terms("x")\n'
        "except TypeError:\n"
        "    pass\n"
        'a.__init__(); print(a.analyze_terms("Running dogs"))',
        "['run', 'dog']",
        id="init-after-refusal",
    ),
]


@pytest.mark.parametrize(("code", "printed"), LATE_CONSTRUCTION)
def test_construction_after_new_still_works(code: str, printed: str) -> None:
    assert run_child(PRELUDE + code) == [printed]


# ------------------------------------------ messages that are not UTF-8 text

# (call, expected type, expected message) for the plain operations; `{root}`
# is the scratch directory. The library quotes statements and paths byte for
# byte, spelling a NUL byte `\x00`; bytes that are not UTF-8 reach Python as
# `\xff` escapes, and valid text is left as it is.
PLAIN_MESSAGES = [
    pytest.param(
        lambda root: query.RewriteLoader().parse(b"ab\xffcd"),
        ValueError,
        "invalid rewrite statement: ab\\xffcd",
        id="parse-invalid-byte",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().parse(b"a -> b; ab\xc3"),
        ValueError,
        "invalid rewrite statement: ab\\xc3",
        id="parse-truncated-sequence",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().parse(b"\xed\xa0\x80 x"),
        ValueError,
        "invalid rewrite statement: \\xed\\xa0\\x80 x",
        id="parse-encoded-surrogate",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().parse(b"ab\x00cd"),
        ValueError,
        "invalid rewrite statement: ab\\x00cd",
        id="parse-nul",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().parse(b"\x00\xff\xc3\xa9"),
        ValueError,
        "invalid rewrite statement: \\x00\\xff\u00e9",
        id="parse-nul-invalid-and-valid",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().parse("caf\u00e9 \\x"),
        ValueError,
        "invalid rewrite statement: caf\u00e9 \\x",
        id="parse-valid-text-unchanged",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().load_file(root + b"/missing\xff.rules"),
        RuntimeError,
        "failed to open rewrite file: {root}/missing\\xff.rules",
        id="load-file-invalid-byte",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().load_file(root + b"/missing\x00.rules"),
        RuntimeError,
        "failed to open rewrite file: {root}/missing\\x00.rules",
        id="load-file-nul",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().load_file(root + b"/include-invalid.rules"),
        RuntimeError,
        "failed to open rewrite file: {root}/missing\\xff.rules",
        id="include-invalid-byte",
    ),
    pytest.param(
        lambda root: query.RewriteLoader().load_file(root + b"/rule-invalid.rules"),
        ValueError,
        "invalid rewrite statement: bad\\xff",
        id="rule-file-invalid-byte",
    ),
]


@pytest.fixture
def root(tmp_path) -> bytes:
    (tmp_path / "include-invalid.rules").write_bytes(b'a -> b;\ninclude "missing\xff.rules";\n')
    (tmp_path / "rule-invalid.rules").write_bytes(b"a -> b;\nbad\xff;\n")
    return bytes(tmp_path)


@pytest.mark.parametrize(("call", "error_type", "message"), PLAIN_MESSAGES)
def test_messages_that_are_not_utf8_keep_their_exception_type(
    root: bytes, call, error_type: type, message: str
) -> None:
    with pytest.raises(error_type) as caught:
        call(root)
    assert type(caught.value) is error_type
    assert str(caught.value) == message.format(root=root.decode())


# The located forms of the same failures: their own classes, the plain form's
# message, and the file as the file system names it.
LOCATED_MESSAGES = [
    pytest.param(
        lambda loader, root: loader.parse_located(b"ok -> fine;\nab\xffcd"),
        lambda loader, root: loader.parse(b"ok -> fine;\nab\xffcd"),
        query.RewriteRuleError,
        b"",
        2,
        id="parse-invalid-byte",
    ),
    pytest.param(
        lambda loader, root: loader.parse_located(b"ab\x00cd"),
        lambda loader, root: loader.parse(b"ab\x00cd"),
        query.RewriteRuleError,
        b"",
        1,
        id="parse-nul",
    ),
    pytest.param(
        lambda loader, root: loader.load_file_located(root + b"/missing\xff.rules"),
        lambda loader, root: loader.load_file(root + b"/missing\xff.rules"),
        query.RewriteFileError,
        b"/missing\xff.rules",
        0,
        id="load-file-invalid-byte",
    ),
    pytest.param(
        lambda loader, root: loader.load_file_located(root + b"/include-invalid.rules"),
        lambda loader, root: loader.load_file(root + b"/include-invalid.rules"),
        query.RewriteFileError,
        b"/include-invalid.rules",
        2,
        id="include-invalid-byte",
    ),
    pytest.param(
        lambda loader, root: loader.load_file_located(root + b"/rule-invalid.rules"),
        lambda loader, root: loader.load_file(root + b"/rule-invalid.rules"),
        query.RewriteRuleError,
        b"/rule-invalid.rules",
        2,
        id="rule-file-invalid-byte",
    ),
    pytest.param(
        lambda loader, root: loader.load_file_located(""),
        lambda loader, root: loader.load_file(""),
        query.RewriteFileError,
        b"",
        0,
        id="empty-path",
    ),
]


@pytest.mark.parametrize(("located", "plain", "error_type", "file", "line"), LOCATED_MESSAGES)
def test_located_failures_read_as_the_plain_ones(
    root: bytes, located, plain, error_type: type, file: bytes, line: int
) -> None:
    loader = query.RewriteLoader()
    with pytest.raises(error_type) as caught:
        located(loader, root)
    plain_type = ValueError if error_type is query.RewriteRuleError else RuntimeError
    with pytest.raises(plain_type) as plain_caught:
        plain(loader, root)
    assert type(plain_caught.value) is plain_type
    assert caught.value.message == str(caught.value) == str(plain_caught.value)
    expected_file = os.fsdecode(root + file) if file else ""
    assert (caught.value.file, caught.value.line) == (expected_file, line)


# ------------------------------------------------------------ special files

# Each entry point of the package that reads a file, given a FIFO without a
# writer or /dev/zero, directly, through a symbolic link or by an include.
# Each runs in a child of its own, so that a wait for a writer fails that
# case at the child's timeout; a read of /dev/zero to a limit would give the
# limit's message, not this one.
SPECIAL_FILE_SETUP = """
import os, pathlib, sys
root = pathlib.Path(sys.argv[1])
os.chdir(root)
os.mkfifo("fifo")
os.symlink(root / "fifo", "fifo.link")
os.symlink("/dev/zero", "zero.link")
pathlib.Path("fifo.rules").write_text('a -> b;\\ninclude "fifo";\\n')
pathlib.Path("zero.rules").write_text('a -> b;\\ninclude "/dev/zero";\\n')
pathlib.Path("rules.toml").write_text('[rules]\\nfiles = ["fifo.link"]\\n')
pathlib.Path("words.toml").write_text('[analyzer]\\nstop_word_files = ["zero.link"]\\n')
os.mkdir("dir")
pathlib.Path("dir/a.txt").write_text("text")
os.mkfifo("dir/b.fifo")
os.symlink("/dev/zero", "dir/c.zero")
import wordmill
from wordmill.query import RewriteLoader
index = wordmill.Index("db")
try:
    result = {call}
    print("result:", result)
except Exception as error:
    print(f"{{type(error).__name__}}: {{error}}")
"""

SPECIAL_FILE_CALLS = [
    ("index.add_file('fifo')", "NotRegularFileError: not a regular file: fifo"),
    ("index.add_file('zero.link')", "NotRegularFileError: not a regular file: zero.link"),
    ("index.add_file('/dev/zero')", "NotRegularFileError: not a regular file: /dev/zero"),
    ("index.add_jsonl('fifo.link')", "NotRegularFileError: not a regular file: fifo.link"),
    ("index.add_jsonl('zero.link')", "NotRegularFileError: not a regular file: zero.link"),
    (
        "[(r.path, r.documents, r.error) for r in index.add_files(['dir'])]",
        "result: [('dir/a.txt', 1, None), "
        "('dir/b.fifo', 0, 'cannot read file: not a regular file'), "
        "('dir/c.zero', 0, 'cannot read file: not a regular file')]",
    ),
    (
        "RewriteLoader().load_file('fifo')",
        "RuntimeError: rewrite file is not a regular file: {root}/fifo",
    ),
    (
        "RewriteLoader().load_file_located('zero.link')",
        "RewriteFileError: rewrite file is not a regular file: {root}/zero.link",
    ),
    (
        "RewriteLoader().load_file('fifo.rules')",
        "RuntimeError: rewrite file is not a regular file: {root}/fifo",
    ),
    (
        "RewriteLoader().load_file('zero.rules')",
        "RuntimeError: rewrite file is not a regular file: /dev/zero",
    ),
    ("wordmill.load_config('fifo')", "ConfigError: {root}/fifo: not a regular file"),
    ("wordmill.load_config('zero.link')", "ConfigError: {root}/zero.link: not a regular file"),
    (
        "wordmill.load_config('rules.toml')",
        "ConfigError: {root}/rules.toml:2: rules.files: "
        "rewrite file is not a regular file: {root}/fifo.link",
    ),
    (
        "wordmill.load_config('words.toml')",
        "ConfigError: {root}/words.toml:2: analyzer.stop_word_files: "
        "word list is not a regular file: {root}/zero.link",
    ),
    (
        "wordmill.read_word_list('fifo.link')",
        "RuntimeError: word list is not a regular file: fifo.link",
    ),
]


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
@pytest.mark.parametrize(("call", "expected"), SPECIAL_FILE_CALLS)
def test_special_files_are_refused_at_once(tmp_path, call: str, expected: str) -> None:
    try:
        completed = subprocess.run(
            [sys.executable, "-c", SPECIAL_FILE_SETUP.format(call=call), str(tmp_path)],
            capture_output=True,
            text=True,
            timeout=30,
        )
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} waited")
    assert completed.returncode == 0, completed.stderr
    (line,) = completed.stdout.splitlines()
    expected = expected.format(root=tmp_path)
    assert line == expected
