# Entry point of the demo's Windows program files: they only carry a version
# resource and are never run.
        .text
        .globl  _start
_start:
        ret
