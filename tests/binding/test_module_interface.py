"""What a Python caller sees of the two functions: signatures, accepted
argument forms, and the TypeError for anything else."""

from decimal import Decimal

import pytest

import QUORB_CPU

uniform = QUORB_CPU.compute_tree_edit_distance_uniform
with_costs = QUORB_CPU.compute_tree_edit_distance

INT = "typing.SupportsInt | typing.SupportsIndex"
LABELS = "collections.abc.Sequence[str]"
PARENTS = f"collections.abc.Sequence[{INT}]"
MATRIX = f"collections.abc.Sequence[collections.abc.Sequence[{INT}]]"
UNIFORM_SIGNATURE = (f"(arg0: {LABELS}, arg1: {PARENTS}, arg2: {LABELS}, "
                     f"arg3: {PARENTS}, arg4: {INT}) -> int")
COSTS_SIGNATURE = (f"(arg0: {LABELS}, arg1: {PARENTS}, arg2: {LABELS}, "
                   f"arg3: {PARENTS}, arg4: {MATRIX}, arg5: {INT}) -> int")


def test_module_has_no_docstring_and_exactly_two_functions():
    assert QUORB_CPU.__doc__ is None
    public = sorted(name for name in vars(QUORB_CPU) if not name.startswith("__"))
    assert public == ["compute_tree_edit_distance", "compute_tree_edit_distance_uniform"]


def test_docstrings_are_the_signature_lines():
    assert uniform.__doc__ == "compute_tree_edit_distance_uniform" + UNIFORM_SIGNATURE + "\n"
    assert with_costs.__doc__ == "compute_tree_edit_distance" + COSTS_SIGNATURE + "\n"
    assert uniform.__module__ == with_costs.__module__ == "QUORB_CPU"


def generator(items):
    yield from items


class Index:
    def __index__(self):
        return 0


# Each row: the five arguments of the uniform function; the expected distance.
ACCEPTED = [
    ((["a", "b"], (-1, 0), ("a",), (-1,), 1), 1),
    ((generator(["a", "b"]), generator([-1, 0]), ["a"], [-1], 1), 1),
    ((["a", "b", "c"], range(-1, 2), ["a"], [-1], 1), 2),
    ((["a", "b", "c"], [-1, 0, True], ["a"], [-1], True), 2),
    ((["a", "b"], [-2147483648, Index()], ["a"], [-1], 2147483647), 1),
    ((["a", "b"], [-1, Decimal(0)], ["a"], [-1], 1), 1),
    (({"a": 1, "b": 2}.keys(), [-1, 0], ["a"], [-1], 1), 1),
    ((map(str.lower, ["A", "B"]), [-1, 0], ["a"], [-1], 1), 1),
    (([b"a", bytearray(b"b")], [-1, 0], ["a"], [-1], 1), 1),
]


@pytest.mark.parametrize("args, distance", ACCEPTED)
def test_accepted_argument_forms(args, distance):
    result = uniform(*args)
    assert type(result) is int and result == distance


VALID = (["a", "b"], [-1, 0], ["a"], [-1], 1)


def replaced(position, value, args=VALID):
    return args[:position] + (value,) + args[position + 1:]


REJECTED = {
    "labels as str": replaced(0, "ab"),
    "parents as bytes": replaced(1, b"\xff\x00"),
    "None labels": replaced(0, None),
    "None parents": replaced(1, None),
    "None second labels": replaced(2, None),
    "None second parents": replaced(3, None),
    "None threads": replaced(4, None),
    "float parent": replaced(1, [-1, 0.0]),
    "float subclass threads": replaced(4, type("F", (float,), {})(1.0)),
    "parent above 32 bits": replaced(1, [-1, 2147483648]),
    "parent below 32 bits": replaced(1, [-2147483649, 0]),
    "lone surrogate label": replaced(0, ["a", "\udc80"]),
    "integer label": replaced(0, ["a", 7]),
    "too few arguments": VALID[:4],
    "too many arguments": VALID + (1,),
}


@pytest.mark.parametrize("args", REJECTED.values(), ids=REJECTED.keys())
def test_unconvertible_arguments_raise_the_incompatible_arguments_error(args):
    with pytest.raises(TypeError) as error:
        uniform(*args)
    message = str(error.value)
    assert message.startswith("compute_tree_edit_distance_uniform(): incompatible function arguments")
    assert UNIFORM_SIGNATURE in message


def test_keyword_arguments_match_no_signature():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        uniform(*VALID[:4], num_threads=1)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        uniform(*VALID[:4], arg4=1)


@pytest.mark.parametrize("costs", [None, [[0], None], [[0.5]], [[2147483648]], "a"])
def test_cost_matrix_must_be_rows_of_32_bit_integers(costs):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        with_costs(["a"], [-1], ["a"], [-1], costs, 1)


def test_generator_is_consumed_once_before_conversion():
    consumed = []

    def labels():
        for label in ["a", "b"]:
            consumed.append(label)
            yield label

    parents = generator([-1, 0])
    assert uniform(labels(), parents, ["a"], [-1], 1) == 1
    assert consumed == ["a", "b"] and list(parents) == []


def test_exception_while_reading_an_argument_propagates_unchanged():
    def failing():
        yield -1
        raise ZeroDivisionError("from the caller's generator")

    with pytest.raises(ZeroDivisionError, match="from the caller's generator"):
        uniform(["a"], failing(), ["a"], [-1], 1)
