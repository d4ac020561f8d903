/* The quavertone plugin: the HSC type finder and the decoder element. */
#include <gst/gst.h>

#include "hsc_type_find.h"
#include "quavertone_dec.h"

static gboolean plugin_init(GstPlugin* plugin) {
  return quavertone_register_type_find(plugin) &&
         gst_element_register(plugin, "quavertonedec", GST_RANK_PRIMARY, QUAVERTONE_TYPE_DEC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quavertone,
                  "HSC AdLib tracker songs played on an emulated OPL2 chip", plugin_init,
                  QT_VERSION, GST_LICENSE_UNKNOWN, "quavertone", "https://localhost/quavertone")
