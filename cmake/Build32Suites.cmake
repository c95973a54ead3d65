# The suites the 32-bit sub-build builds and runs (folders of tests/): the
# two builds' differences, records and export lists.  The 64-bit build runs
# every suite anyway.
set(ZELVO_BUILD32_SUITES builds)
