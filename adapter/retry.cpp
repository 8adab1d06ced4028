/*
 * Repeats an attempt until it succeeds, gives up, is stopped or runs out of tries, and reports how
 * many attempts ended in Again. The stop request is looked at before each attempt, the first
 * included.
 */
#include "adapter/retry.h"

#include <wx/string.h>

#include "adapter/msg_log.h"
#include "adapter/transport.h"

sa_retry_result_t sa_retry(const sa_retry_t& retry, const std::function<sa_try_t(int failed)>& try_once) {
    for (int failed = 0;;) {
        if (retry.stop && retry.stop()) return {sa_retry_end_t::Stopped, failed};
        switch (try_once(failed)) {
            case sa_try_t::Done: return {sa_retry_end_t::Done, failed};
            case sa_try_t::GiveUp: return {sa_retry_end_t::GaveUp, failed};
            case sa_try_t::Again: break;
        }
        ++failed;
        // With tries 3, failures 1 and 2 are announced and the third ends the loop; tries 0 still
        // makes one attempt.
        const bool last = failed >= retry.tries;
        if (!last) {
            if (retry.line.text)
                my_wxMessageBox(wxString::Format(retry.line.text, failed), retry.line.caption, retry.line.style);
            if (retry.on_retry) retry.on_retry(failed);
        }
        if (retry.pause_ms > 0 && (!last || retry.pause_after_last)) SA_SLEEP(retry.pause_ms);
        if (last) return {sa_retry_end_t::Exhausted, failed};
    }
}
