"""Trees for the QUORB_CPU engine: preorder label and parent arrays from
bracket notation, nested Python objects and XML elements, and back to
bracket notation."""

from quorb.bracket import from_bracket, to_bracket
from quorb.nested import from_element, from_nested

__all__ = ["from_bracket", "from_element", "from_nested", "to_bracket"]
