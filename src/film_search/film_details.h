// The film page behind a result row or a typed link, shown in LinksWindow:
// its title as the frame title, its cleaned description in the text box, and
// its magnet and ftp links kept for the window's buttons.
//
// Both routines run on the UI thread and fetch synchronously; the fetch lets
// other handlers run in between (a second film page then runs to its end
// inside the first, whose values come last). The three links are written
// only after the fetch has returned, so a handler that runs meanwhile acts on
// the previous page's links.
#pragma once

#include "text_utils/gbk_text.h"

namespace pianzhou {

// The page at the main host followed by the row's site-relative link. A
// link that would lead anywhere but the main host (see film_url_for_link)
// does nothing: no fetch, no window and no global changes. The fetch
// follows the page's redirects as any fetch does, but only while they stay
// on the main host (its scheme, host and port). A redirect anywhere else,
// or to a Location that cannot be read, does nothing either, and nothing is
// fetched there; an eleventh, or the fetch's deadline, leaves the empty
// page of a failed fetch. g_detail_url is the row's URL, wherever a
// redirect on the main host led.
void show_details_for_result(const GbkText& link);

// The page at the link typed into the search box, with the search host's
// address (any ASCII case) made the main host's. The fetch follows the
// page's redirects itself (to http or https, never from https to http),
// whatever host they name: the user chose the link.
void show_details_for_url();

}  // namespace pianzhou
