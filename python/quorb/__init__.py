"""Trees for the QUORB_CPU engine: preorder label and parent arrays from
bracket notation, nested Python objects, XML elements, HTML text, parsed JSON
values and RNA dot-bracket structures, and back to bracket notation."""

from quorb.trees import (
    from_bracket,
    from_dotbracket,
    from_element,
    from_html,
    from_json,
    from_nested,
    to_bracket,
)

__all__ = [
    "from_bracket",
    "from_dotbracket",
    "from_element",
    "from_html",
    "from_json",
    "from_nested",
    "to_bracket",
]
