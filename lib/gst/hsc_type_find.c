/* An HSC song has no signature: the data can only be plausible. A file whose length is exactly
 * that of the instrument table, the order list and whole patterns is likely a song. Any other
 * file named *.hsc goes to the decoder through a second type finder without a function, which
 * GStreamer uses by the extension when no data type finder is sure; the decoder then plays
 * it as the library does, or refuses it with the library's reason. */
#include "hsc_type_find.h"

#include <quavertone/quavertone.h>

static GstStaticCaps hsc_caps = GST_STATIC_CAPS("audio/x-hsc");

static void find_hsc(GstTypeFind* find, gpointer user_data) {
  (void)user_data;
  const guint64 length = gst_type_find_get_length(find);
  if (length < QUAVERTONE_MIN_SONG_BYTES + QUAVERTONE_PATTERN_BYTES ||
      length > QUAVERTONE_MAX_SONG_BYTES) {
    return; /* also an unknown length (0): a stream is left to its name */
  }
  if ((length - QUAVERTONE_MIN_SONG_BYTES) % QUAVERTONE_PATTERN_BYTES != 0) return;
  if (!gst_type_find_peek(find, 0, QUAVERTONE_MIN_SONG_BYTES)) return;
  gst_type_find_suggest(find, GST_TYPE_FIND_LIKELY, gst_static_caps_get(&hsc_caps));
}

gboolean quavertone_register_type_find(GstPlugin* plugin) {
  return gst_type_find_register(plugin, "audio/x-hsc", GST_RANK_MARGINAL, find_hsc, "hsc",
                                gst_static_caps_get(&hsc_caps), NULL, NULL) &&
         gst_type_find_register(plugin, "audio/x-hsc-by-name", GST_RANK_MARGINAL, NULL, "hsc",
                                gst_static_caps_get(&hsc_caps), NULL, NULL);
}
