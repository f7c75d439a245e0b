"""The five enums of the module and its submodule, all with pybind11's enum
behaviour: exported members, strict equality, no arithmetic, any int accepted."""

from __future__ import annotations

import pickle

import _wordmill
import pytest
from _wordmill import query

# (module, enum name, members in value order)
ENUMS = [
    (_wordmill, "TermCharacterPolicy", ["ANY", "ALPHABETIC", "ASCII_ALPHABETIC"]),
    (query, "ClauseOccur", ["SHOULD", "MUST", "MUST_NOT"]),
    (query, "RewriteKind", ["CANONICAL", "EQUIVALENT", "EXPANSION"]),
    (query, "RewriteValidationSeverity", ["WARNING", "ERROR"]),
    (
        query,
        "RewriteValidationCode",
        [
            "EMPTY_MATCH_TERMS",
            "EMPTY_REWRITE_TERMS",
            "NO_OP_CANONICAL_RULE",
            "CONFLICTING_CANONICAL_TARGET",
            "CANONICAL_CYCLE",
            "SHADOWED_CANONICAL_RULE",
            "DUPLICATE_ALTERNATIVE_RULE",
            "SHADOWED_ALTERNATIVE_RULE",
        ],
    ),
]

MEMBERS = [
    pytest.param(module, enum_name, member, value, id=f"{enum_name}.{member}")
    for module, enum_name, members in ENUMS
    for value, member in enumerate(members)
]


@pytest.mark.parametrize(("module", "enum_name", "members"), ENUMS, ids=[e[1] for e in ENUMS])
def test_members_in_value_order(module, enum_name: str, members: list[str]) -> None:
    enum = getattr(module, enum_name)
    assert list(enum.__members__) == members
    assert [int(m) for m in enum.__members__.values()] == list(range(len(members)))
    assert enum.__doc__ == "Members:" + "".join(f"\n\n  {m}" for m in members)


@pytest.mark.parametrize(("module", "enum_name", "member", "value"), MEMBERS)
def test_member(module, enum_name: str, member: str, value: int) -> None:
    enum = getattr(module, enum_name)
    item = getattr(enum, member)
    assert getattr(module, member) is item
    assert isinstance(item, enum)
    assert (item.name, item.value, int(item), item.__index__(), hash(item)) == (
        member,
        value,
        value,
        value,
        value,
    )
    assert str(item) == f"{enum_name}.{member}"
    assert repr(item) == f"<{enum_name}.{member}: {value}>"
    assert enum(value) == item
    assert enum(value) is not item
    assert pickle.loads(pickle.dumps(item)) == item


@pytest.mark.parametrize(("module", "enum_name", "member", "value"), MEMBERS)
def test_member_is_unequal_to_its_int(module, enum_name: str, member: str, value: int) -> None:
    item = getattr(getattr(module, enum_name), member)
    assert item != value
    assert not item == value  # noqa: SIM201 - both operators are bound separately
    assert item is not None and item != None  # noqa: E711


@pytest.mark.parametrize(
    ("left", "right"),
    [
        pytest.param(query.RewriteKind.EXPANSION, query.ClauseOccur.MUST_NOT, id="value-2"),
        pytest.param(_wordmill.ANY, query.SHOULD, id="value-0"),
        pytest.param(query.ERROR, query.EMPTY_REWRITE_TERMS, id="value-1"),
    ],
)
def test_members_of_different_enums_with_one_value_are_unequal(left, right) -> None:
    assert int(left) == int(right)
    assert left != right
    assert not left == right  # noqa: SIM201


@pytest.mark.parametrize(
    "operation",
    [
        pytest.param(lambda a, b: a < b, id="less"),
        pytest.param(lambda a, b: a >= b, id="greater-equal"),
        pytest.param(lambda a, b: a + b, id="add"),
        pytest.param(lambda a, b: a | b, id="or"),
        pytest.param(lambda a, b: ~a, id="invert"),
    ],
)
def test_no_ordering_and_no_arithmetic(operation) -> None:
    with pytest.raises(TypeError):
        operation(_wordmill.ANY, _wordmill.ALPHABETIC)


@pytest.mark.parametrize(
    ("module", "enum_name"), [(m, n) for m, n, _ in ENUMS], ids=[e[1] for e in ENUMS]
)
@pytest.mark.parametrize("value", [-1, 8, 2**31 - 1])
def test_any_int_makes_an_enum_object(module, enum_name: str, value: int) -> None:
    enum = getattr(module, enum_name)
    item = enum(value)
    assert (item.name, item.value, str(item), repr(item)) == (
        "???",
        value,
        f"{enum_name}.???",
        f"<{enum_name}.???: {value}>",
    )
    assert item == enum(value)
    assert item not in enum.__members__.values()


def test_value_outside_the_underlying_type_is_refused() -> None:
    with pytest.raises(TypeError, match=r"^__init__\(\): incompatible constructor arguments\."):
        _wordmill.TermCharacterPolicy(2**31)


def test_members_work_as_dictionary_keys() -> None:
    table = {_wordmill.ANY: "any", _wordmill.ALPHABETIC: "alphabetic"}
    assert table[_wordmill.TermCharacterPolicy(1)] == "alphabetic"
