# The suites the 32-bit sub-build builds and runs (folders of tests/): the
# two builds' differences, records and export lists (builds), and what only
# the 32-bit build has (build32: its handshake, its controller windows).
# The 64-bit build runs every suite but build32.
set(ZELVO_BUILD32_SUITES builds build32)
