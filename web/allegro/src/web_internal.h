/* What the browser port's drivers share among themselves. */
#ifndef WEB_INTERNAL_H
#define WEB_INTERNAL_H

/* Moves the key events the page has queued into the library's key array. */
void _web_take_key_events(void);

/* Mixes sound for the page until its queue holds enough to play on. */
void _web_feed_sound(void);

#endif
