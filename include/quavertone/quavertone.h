/* libquavertone: HSC AdLib tracker songs played on an emulated OPL2 (YM3812) chip, rendered to
 * samples. The samples are those of `quavertone --render` with the same settings, frame for
 * frame.
 *
 * One handle per song. A handle holds all its state (there is no global state), so handles
 * can be used from different threads at once; one handle is used by one thread at a time.
 * No function prints, exits or aborts: failures return a status, and a message in words. */
#ifndef QUAVERTONE_QUAVERTONE_H
#define QUAVERTONE_QUAVERTONE_H

#include <stddef.h>
#include <stdint.h>

#if defined(QUAVERTONE_BUILD) && defined(__GNUC__)
#define QUAVERTONE_API __attribute__((visibility("default")))
#else
#define QUAVERTONE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The chip's own rate: frames a second when quavertone_settings.rate is 0. */
#define QUAVERTONE_NATIVE_RATE 49716
#define QUAVERTONE_MIN_RATE 8000
#define QUAVERTONE_MAX_RATE 384000
/* The sizes a song can have: the instrument table and the order list at least, and at most
 * 1 MiB. A song that holds k patterns is QUAVERTONE_MIN_SONG_BYTES + k * 1152 bytes. */
#define QUAVERTONE_MIN_SONG_BYTES 1587
#define QUAVERTONE_MAX_SONG_BYTES 1048576
#define QUAVERTONE_PATTERN_BYTES 1152

typedef enum quavertone_status {
  QUAVERTONE_OK = 0,
  QUAVERTONE_NOT_A_SONG = 1,   /* too short for the instrument table and the order list */
  QUAVERTONE_TOO_LARGE = 2,    /* larger than a song can be */
  QUAVERTONE_BAD_SETTING = 3,  /* a rate, channel count, pass count or cap out of range */
  QUAVERTONE_BAD_ARGUMENT = 4, /* a null pointer where a value was needed */
  QUAVERTONE_NO_MEMORY = 5,
  QUAVERTONE_FAILED = 6 /* the resampler could not be made */
} quavertone_status;

typedef struct quavertone_settings {
  uint32_t rate;      /* output frames a second: QUAVERTONE_MIN_RATE..MAX_RATE, or 0 (native) */
  uint32_t channels;  /* 1, or 2 (the mono signal on both) */
  uint32_t passes;    /* times through the song before it ends (at least 1) */
  int fade;           /* nonzero: fade out after the last pass; 0: end at the loop point */
  double max_seconds; /* the longest it plays (a song that never loops ends here), > 0 */
} quavertone_settings;

/* What a song is and how long it plays with the handle's settings. */
typedef struct quavertone_facts {
  uint64_t frames;     /* the planned length, in output frames */
  double seconds;      /* the planned length */
  int loops;           /* nonzero when the song returns to an earlier point */
  double pass_seconds; /* from the start to where the second pass begins; 0: no loop */
  uint32_t loop_order; /* where the second pass begins: order position and row */
  uint32_t loop_row;
  uint32_t orders;      /* entries of the order list in front of its end mark */
  uint32_t patterns;    /* distinct patterns the order list names */
  uint32_t instruments; /* distinct instruments the first pass uses */
  uint32_t rate;        /* output frames a second */
  uint32_t channels;
} quavertone_facts;

typedef struct quavertone quavertone; /* one song with its settings and position */

/* The library's version, "MAJOR.MINOR.PATCH". */
QUAVERTONE_API const char* quavertone_version(void);
/* A fixed text for a status. */
QUAVERTONE_API const char* quavertone_status_text(quavertone_status status);

/* The settings of `quavertone --render`: 48,000 Hz, mono, one pass, fade, half an hour. */
QUAVERTONE_API void quavertone_default_settings(quavertone_settings* settings);

/* Opens a song from memory (the bytes are copied; the library opens no files). settings may
 * be NULL for the defaults. On success *song is the handle, positioned at frame 0. On failure
 * *song is NULL and, when message is not NULL, the reason in words is written to it
 * (NUL-terminated, cut to message_size). */
QUAVERTONE_API quavertone_status quavertone_open(const void* data, size_t size,
                                                 const quavertone_settings* settings,
                                                 quavertone** song, char* message,
                                                 size_t message_size);
/* Frees the handle; NULL does nothing. */
QUAVERTONE_API void quavertone_close(quavertone* song);

/* New settings: the length is planned again and the position goes back to frame 0. On
 * failure the handle keeps its settings and position. */
QUAVERTONE_API quavertone_status quavertone_configure(quavertone* song,
                                                      const quavertone_settings* settings);
QUAVERTONE_API quavertone_status quavertone_get_settings(const quavertone* song,
                                                         quavertone_settings* settings);
/* The reason for the handle's last failure, or "" when there was none. */
QUAVERTONE_API const char* quavertone_last_message(const quavertone* song);

QUAVERTONE_API quavertone_status quavertone_get_facts(const quavertone* song,
                                                      quavertone_facts* facts);

/* Renders up to `frames` frames of interleaved samples at the position, and moves on. Returns
 * the frames written: fewer than asked only at the end of the planned length, 0 after it. */
QUAVERTONE_API size_t quavertone_render_s16(quavertone* song, int16_t* out, size_t frames);
/* The same samples as floats from -1 to 1 (the 16-bit values divided by 32768). */
QUAVERTONE_API size_t quavertone_render_float(quavertone* song, float* out, size_t frames);

/* Moves to output frame `frame` (the end when beyond it): what is rendered from there equals,
 * frame for frame, a render from the start at that point. The song is replayed up to there, as
 * fast as the chip runs. */
QUAVERTONE_API quavertone_status quavertone_seek(quavertone* song, uint64_t frame);
/* The output frame that the next render begins with. */
QUAVERTONE_API uint64_t quavertone_tell(const quavertone* song);

#ifdef __cplusplus
}
#endif

#endif /* QUAVERTONE_QUAVERTONE_H */
