// How the process allocates storage.
#pragma once

// Settings of the C library's allocator for a whole run. Big tables are
// read on many threads at once; an allocation area that grows a page at a
// time makes every thread wait on the others for each page. Areas are
// reserved in large steps instead (pages are only used once touched).
void tune_allocation();
