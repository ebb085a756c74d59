#!/usr/bin/env python3
"""Reads an X keymap (xkbcomp -xkb) and writes it back with the Arabic letters,
marks, digits and punctuation on keys that only carry multimedia symbols.

xdotool types a letter missing from the keymap through a borrowed key that it
gives back as soon as the key is released; the application reads the key
later, finds nothing on it, and the letter is lost (of "محمد" only "م"
arrives). With every Arabic letter on a key of its own nothing is borrowed.
"""
import re
import sys

LETTERS = (
    [chr(c) for c in range(0x0621, 0x063B)]  # hamza .. ghain
    + [chr(c) for c in range(0x0640, 0x0653)]  # tatweel, fa .. yeh, harakat
    + [chr(c) for c in range(0x0660, 0x066A)]  # Arabic-Indic digits
    + ["،", "؛", "؟"]
)

keymap = sys.stdin.read()
spare = re.compile(r"key (<\w+>) \{\s*\[\s*XF86\w+\s*\]\s*\};")
letters = iter(LETTERS)


def put_letter(match):
    letter = next(letters, None)
    if letter is None:
        return match.group(0)
    return "key %s { [ U%04X ] };" % (match.group(1), ord(letter))


keymap = spare.sub(put_letter, keymap)
if next(letters, None) is not None:
    sys.exit("arabic_keys: not enough spare keys in the keymap")
sys.stdout.write(keymap)
