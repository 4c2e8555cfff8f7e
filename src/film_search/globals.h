// The program's only global state: the film page shown last. Read and
// written on the UI thread only.
#pragma once

#include "text_utils/gbk_text.h"

namespace pianzhou {

// Each starts absent (""); a write replaces the old text, which is released.
extern GbkText g_detail_url;   // the URL of the film page shown last
extern GbkText g_magnet_link;  // that page's magnet link
extern GbkText g_ftp_link;     // that page's ftp link

}  // namespace pianzhou
