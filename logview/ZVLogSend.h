/* Sending a text to the log viewer (ZVLogView) from any program, in C or
   C++: one call per text, which returns once the viewer has handled it. */
#ifndef ZVLOGSEND_H
#define ZVLOGSEND_H

#ifdef __cplusplus
extern "C" {
#endif

/* How long ZVLogSend waits for the viewer to take and to handle a text. */
#define ZVLOGSEND_TIMEOUT_MS 10000

/* Sends text (UTF-8, zero-terminated; NULL for the empty text) to the viewer
   at $ZVLOGVIEW_SOCKET, else at $XDG_RUNTIME_DIR/ZVLogView.sock when that
   folder is the user's own and closed to others, else in the user's private
   folder in $XDG_CACHE_HOME (or ~/.cache).  The reserved texts "_open",
   "_close", "_show", "_hide", "_enable_log" and "_disable_log" are the
   viewer's commands; any other text becomes a line of its log.  A text
   longer than the viewer takes (64 KiB with its zero byte) is cut at a
   character.  Returns 0 once the viewer has handled the text, else -1 with
   errno: ENOENT or ECONNREFUSED when no viewer runs, ETIMEDOUT when it gave
   no answer within ZVLOGSEND_TIMEOUT_MS, ECONNRESET when it closed without
   an answer (it refuses programs of other users), EPERM when what listens
   at the socket belongs to another user (the text is not sent) or no
   private folder can be had, ENAMETOOLONG for a socket path longer than a
   socket address holds (107 bytes), EPROTO for a wrong answer. */
int ZVLogSend(const char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZVLOGSEND_H */
