// libzqlib.so is assembled from the static layer libraries (sys, protocol, biz, api); this unit only gives the
// shared library a source of its own.
