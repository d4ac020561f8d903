/* quavertonedec: an HSC song in, its samples out, through libquavertone.
 *
 * The song is collected whole from upstream (a song is at most 1 MiB), opened when upstream
 * ends, and then played by a task on the source pad. The rate, the channel count and 16-bit
 * or float samples are what downstream takes (48,000 Hz mono 16-bit when it takes anything).
 * Seeks are answered here and never reach upstream: the library replays the song up to the
 * frame asked for, so the samples after a seek are those of a play from the start. */
#include "quavertone_dec.h"

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <quavertone/quavertone.h>
#include <string.h>

/* Works in two phases on two threads. sink_chain gathers the bytes in the adapter until the size
   limit is passed or sink_event sees the end, and load turns them into an open song, output caps
   and a running task. From then on src_loop makes one buffer a turn, and handle_seek moves the
   song under the same stream lock. The rate, total and position are copied under the object lock,
   so src_query can answer while a push is blocked downstream. change_state calls reset before the
   pads start and after they have stopped. */
GST_DEBUG_CATEGORY_STATIC(quavertone_dec_debug);
#define GST_CAT_DEFAULT quavertone_dec_debug

#define DEFAULT_PASSES 1
#define DEFAULT_FADE TRUE
#define MOST_PASSES 1000000
#define PREFERRED_RATE 48000
#define FRAMES_PER_BUFFER 4096
#define NOT_NEGOTIATED "downstream takes no rate, channel count or sample format of HSC songs"

/* GObject reserves property id 0, so the real ids start at 1. */
enum { PROP_0, PROP_PASSES, PROP_FADE };

struct _QuavertoneDec {
  GstElement parent;
  /* Both pads belong to the element once quavertone_dec_init has added them, so finalize does not
     release them. */
  GstPad* sinkpad;
  GstPad* srcpad;

  /* Streaming thread of the sink pad: the song's bytes until it is opened. */
  GstAdapter* adapter;
  /* Set at the start of load, before the outcome is known, so a refused song is not tried again
     when more bytes or the end of the stream arrive. */
  gboolean loaded; /* opened, or refused with an error */

  /* Set while loading, then used under the source pad's stream lock (the task, seeks). */
  quavertone* song;
  /* The negotiated output format. Conversions between frames and time use its rate, so it has to
     match the rate the song is configured with. */
  GstAudioInfo info;
  /* Kept in time, not frames, so it stays valid when renegotiate changes the rate. */
  GstSegment segment;
  /* Set by load and by a seek; src_loop sends the segment before its next buffer and clears this. */
  gboolean need_segment;
  /* Marks the next buffer as not following the one before it: the first of the song and the first
     after a seek. */
  gboolean discont;
  GstTagList* tags; /* sent with the first segment */

  /* Under the object lock: the properties, and what the queries read. */
  guint passes;
  gboolean fade;
  /* Counted at the output rate, as is position_frames, so both change when renegotiate changes the
     rate. */
  guint64 total_frames;
  guint64 position_frames;
  /* Doubles as the sign that the song is open: handle_seek and src_query treat 0 as not ready. */
  gint rate; /* 0 until negotiated */
};

G_DEFINE_TYPE(QuavertoneDec, quavertone_dec, GST_TYPE_ELEMENT);

/* Declared early because load and handle_seek start the task with it. */
static void src_loop(GstPad* pad);

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-hsc"));

/* Two steps are needed: # does not expand its argument, so QT_XSTR first lets the macro become its
   number and QT_STR then quotes that number. */
#define QT_STR(x) #x
#define QT_XSTR(x) QT_STR(x)
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { " GST_AUDIO_NE(S16) ", " GST_AUDIO_NE(
        F32) " }, layout = (string) interleaved, rate = (int) "
             "[ " QT_XSTR(QUAVERTONE_MIN_RATE) ", " QT_XSTR(
                 QUAVERTONE_MAX_RATE) " ], channels = (int) [ 1, 2 ]"));

/* Rounds down to a whole nanosecond. Going back to frames must therefore round up: at 48,000 Hz
   frame 1 is 20,833 ns, which is 0.99998 frames, and rounding that down would give frame 0. */
static GstClockTime frames_to_time(QuavertoneDec* self, guint64 frames) {
  return gst_util_uint64_scale_int(frames, GST_SECOND, GST_AUDIO_INFO_RATE(&self->info));
}

/* The title is the file's name without its extension, as --render tags its files. A name is
 * data: its control characters become "?", so that no player prints them to a terminal. */
static gchar* title_from_upstream(QuavertoneDec* self) {
  GstQuery* query = gst_query_new_uri();
  GString* title = NULL;
  /* Upstream may have no URI to give, or one that is not a local file. Both lead to a NULL result,
     and load then sends its tags without a title. */
  if (gst_pad_peer_query(self->sinkpad, query)) {
    gchar* uri = NULL;
    gst_query_parse_uri(query, &uri);
    gchar* path = uri ? g_filename_from_uri(uri, NULL, NULL) : NULL;
    if (path) {
      gchar* name = g_filename_display_basename(path);
      gchar* dot = strrchr(name, '.');
      /* Cuts at the last dot, unless the name starts with it: "a.b.hsc" becomes "a.b", while
         ".hsc" stays whole instead of becoming empty. */
      if (dot && dot != name) *dot = '\0';
      title = g_string_new(NULL);
      /* Goes by whole characters, not bytes; g_filename_display_basename returns valid UTF-8,
         which g_utf8_next_char relies on. */
      for (const gchar* c = name; *c; c = g_utf8_next_char(c)) {
        const gunichar u = g_utf8_get_char(c);
        if (g_unichar_iscntrl(u)) {
          g_string_append_c(title, '?');
        } else {
          g_string_append_unichar(title, u);
        }
      }
      g_free(name);
    }
    g_free(path);
    g_free(uri);
  }
  gst_query_unref(query);
  /* g_string_free with FALSE hands the text itself to the caller, who frees it with g_free. */
  return title ? g_string_free(title, FALSE) : NULL;
}

/* Downstream's choice among the source template, 16-bit samples when it takes them. */
static gboolean negotiate(QuavertoneDec* self) {
  /* NULL means that the source pad has no peer yet; the template then stands in, and renegotiate
     corrects the choice once a peer is linked. */
  GstCaps* allowed = gst_pad_get_allowed_caps(self->srcpad);
  if (!allowed) allowed = gst_pad_get_pad_template_caps(self->srcpad);
  GstCaps* s16 =
      gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, GST_AUDIO_NE(S16), NULL);
  GstCaps* preferred = gst_caps_intersect(allowed, s16);
  gst_caps_unref(s16);
  /* Without 16-bit samples in common, the whole allowed set is used, which leaves float. If that
     is empty too, there is nothing to agree on and the caller reports the error. */
  if (gst_caps_is_empty(preferred)) {
    gst_caps_unref(preferred);
    preferred = gst_caps_ref(allowed);
  }
  gst_caps_unref(allowed);
  if (gst_caps_is_empty(preferred)) {
    gst_caps_unref(preferred);
    return FALSE;
  }
  /* Fixed caps have a single structure, so the others are dropped before the fields are chosen. */
  preferred = gst_caps_truncate(gst_caps_make_writable(preferred));
  GstStructure* s = gst_caps_get_structure(preferred, 0);
  /* Takes the nearest value that downstream allows: a peer that accepts 44,100 Hz alone gets
     44,100, and one that accepts 44,100 and 48,000 gets 48,000. The caps must be writable here, as
     the line above made them. */
  gst_structure_fixate_field_nearest_int(s, "rate", PREFERRED_RATE);
  gst_structure_fixate_field_nearest_int(s, "channels", 1);
  preferred = gst_caps_fixate(preferred);
  /* Setting the caps also sends them downstream. They have to go ahead of the segment, which
     src_loop sends later, because GStreamer expects caps, segment and buffers in that order. */
  gboolean ok =
      gst_audio_info_from_caps(&self->info, preferred) && gst_pad_set_caps(self->srcpad, preferred);
  GST_DEBUG_OBJECT(self, "output %" GST_PTR_FORMAT, preferred);
  gst_caps_unref(preferred);
  return ok;
}

/* Opens the collected bytes, negotiates and starts the task; an error message when the bytes
 * are no song. */
static GstFlowReturn load(QuavertoneDec* self) {
  /* Runs on the sink pad's streaming thread, at most once between two resets. Each way of failing
     posts an element error before it returns, so a caller may drop the result. */
  self->loaded = TRUE;
  const gsize size = gst_adapter_available(self->adapter);
  /* An empty adapter cannot be mapped, so an empty stream goes to quavertone_open as NULL with
     size 0, a pair it accepts as arguments and judges by size. */
  const guint8* bytes = size > 0 ? gst_adapter_map(self->adapter, size) : NULL;
  quavertone_settings settings;
  quavertone_default_settings(&settings);
  /* The properties can be set from another thread, so both are read under one lock. */
  GST_OBJECT_LOCK(self);
  settings.passes = self->passes;
  settings.fade = self->fade;
  GST_OBJECT_UNLOCK(self);
  char message[256] = "";
  quavertone* song = NULL;
  quavertone_status status =
      quavertone_open(bytes, size, &settings, &song, message, sizeof message);
  /* The library has made its own copy of the bytes by now, so the adapter can give them up whether
     or not the song was accepted. The mapping must end before the adapter is cleared. */
  if (bytes) gst_adapter_unmap(self->adapter);
  gst_adapter_clear(self->adapter);
  if (status != QUAVERTONE_OK) {
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("This is not an HSC song."), ("%s", message));
    return GST_FLOW_ERROR;
  }
  /* The song is opened with the default rate and channel count first and negotiated second, so
     bytes that are no song are reported as that and not as a caps problem. */
  if (!negotiate(self)) {
    quavertone_close(song);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), (NOT_NEGOTIATED));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  settings.rate = (uint32_t)GST_AUDIO_INFO_RATE(&self->info);
  settings.channels = (uint32_t)GST_AUDIO_INFO_CHANNELS(&self->info);
  quavertone_facts facts;
  /* Configuring again is cheap: the length limit is the same as at opening, so the library keeps
     its walk of the song and just plans anew. */
  if (quavertone_configure(song, &settings) != QUAVERTONE_OK ||
      quavertone_get_facts(song, &facts) != QUAVERTONE_OK) {
    /* The message belongs to the handle, so it has to be used before the handle is closed. */
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, (NULL), ("%s", quavertone_last_message(song)));
    quavertone_close(song);
    return GST_FLOW_ERROR;
  }

  /* Asked before the stream lock is taken, so that the query to upstream does not run while it is
     held. */
  gchar* title = title_from_upstream(self);
  GST_PAD_STREAM_LOCK(self->srcpad);
  self->song = song;
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  /* Needs the negotiated rate in info, since the facts count frames at that rate. */
  self->segment.duration = frames_to_time(self, facts.frames);
  self->need_segment = TRUE;
  self->discont = TRUE;
  self->tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "HSC AdLib song (OPL2)", NULL);
  if (title && *title)
    gst_tag_list_add(self->tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
  g_free(title);
  GST_PAD_STREAM_UNLOCK(self->srcpad);

  /* Storing the rate opens the element to seeks and duration queries, so it comes after the song
     and the segment are in place. */
  GST_OBJECT_LOCK(self);
  self->total_frames = facts.frames;
  self->position_frames = 0;
  self->rate = GST_AUDIO_INFO_RATE(&self->info);
  GST_OBJECT_UNLOCK(self);
  /* Applications that asked for the duration earlier got no answer from here; this tells them to
     ask again. */
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  /* Comes last, because src_loop uses the song, info and segment from its first turn. */
  gst_pad_start_task(self->srcpad, (GstTaskFunction)src_loop, self->srcpad, NULL);
  return GST_FLOW_OK;
}

static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  (void)pad;
  QuavertoneDec* self = QUAVERTONE_DEC(parent);
  /* The song is settled, so later bytes are of no use. The chain function owns the buffer and must
     release it; the end-of-stream result tells upstream to stop sending. */
  if (self->loaded) {
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  /* The adapter takes over the buffer, so it is not released here. */
  gst_adapter_push(self->adapter, buffer);
  /* One byte more than a song can hold is enough for the library to refuse it. */
  if (gst_adapter_available(self->adapter) > QUAVERTONE_MAX_SONG_BYTES) return load(self);
  return GST_FLOW_OK;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  QuavertoneDec* self = QUAVERTONE_DEC(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
      gst_event_unref(event);
      /* The end of the bytes is not the end of the sound, so the event is not passed on; src_loop
         sends its own after the last samples. A song that passed the size limit has been through
         load already. */
      if (!self->loaded) load(self);
      return TRUE;
    /* The bytes' caps and segment, and flushes of the bytes, are not the output's. */
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
      gst_event_unref(event);
      return TRUE;
    default:
      /* Other events, such as the stream start, take the default way downstream. */
      return gst_pad_event_default(pad, parent, event);
  }
}

/* Downstream can change after the first caps: decodebin links the source pad only once it has
 * caps. New caps give a new output rate or channel count from the same point in time. */
static gboolean renegotiate(QuavertoneDec* self) {
  /* negotiate overwrites info, and the song's position is still counted at the old rate, so the
     old format is needed below. */
  const GstAudioInfo before = self->info;
  if (!negotiate(self)) return FALSE;
  /* An unchanged format must leave the song alone, since configuring it would restart it at frame
     0. */
  if (gst_audio_info_is_equal(&before, &self->info)) return TRUE;
  /* The position travels as time: 96,000 frames at 48,000 Hz are 2 seconds, which become frame
     88,200 at 44,100 Hz. */
  const GstClockTime at = gst_util_uint64_scale_int(quavertone_tell(self->song), GST_SECOND,
                                                    GST_AUDIO_INFO_RATE(&before));
  quavertone_settings settings;
  /* Starts from the song's present settings so that passes, fade and the length limit carry over. */
  quavertone_get_settings(self->song, &settings);
  settings.rate = (uint32_t)GST_AUDIO_INFO_RATE(&self->info);
  settings.channels = (uint32_t)GST_AUDIO_INFO_CHANNELS(&self->info);
  quavertone_facts facts;
  if (quavertone_configure(self->song, &settings) != QUAVERTONE_OK ||
      quavertone_get_facts(self->song, &facts) != QUAVERTONE_OK) {
    return FALSE;
  }
  /* quavertone_configure went back to frame 0, so the song has to be moved forward again. Rounding
     up keeps the new frame from lying before the time already reached. */
  quavertone_seek(self->song,
                  gst_util_uint64_scale_int_ceil(at, GST_AUDIO_INFO_RATE(&self->info), GST_SECOND));
  GST_OBJECT_LOCK(self);
  self->total_frames = facts.frames;
  self->position_frames = quavertone_tell(self->song);
  self->rate = GST_AUDIO_INFO_RATE(&self->info);
  GST_OBJECT_UNLOCK(self);
  return TRUE;
}

/* One turn of the task, run with the source pad's stream lock held. It sends at most one buffer,
   and pausing the task is how it ends playing; a later seek can start it again. */
static void src_loop(GstPad* pad) {
  QuavertoneDec* self = QUAVERTONE_DEC(GST_PAD_PARENT(pad));
  if (gst_pad_check_reconfigure(self->srcpad) && !renegotiate(self)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), (NOT_NEGOTIATED));
    gst_pad_push_event(self->srcpad, gst_event_new_eos());
    gst_pad_pause_task(self->srcpad);
    return;
  }
  if (self->need_segment) {
    gst_pad_push_event(self->srcpad, gst_event_new_segment(&self->segment));
    if (self->tags) {
      gst_pad_push_event(self->srcpad, gst_event_new_tag(self->tags));
      /* The event has taken over the list, so the field is cleared; otherwise reset or finalize
         would release it a second time. */
      self->tags = NULL;
    }
    self->need_segment = FALSE;
  }
  /* Taken before rendering, which advances the song; the buffer's offset and timestamp come from
     it. */
  const guint64 first = quavertone_tell(self->song);
  guint64 frames = FRAMES_PER_BUFFER;
  if (GST_CLOCK_TIME_IS_VALID(self->segment.stop)) {
    /* Cuts the last buffer at the segment's end. With a stop of 1 second at 48,000 Hz and the song
       at frame 45,056, 2,944 frames are left instead of 4,096; at or past the stop it is 0, which
       ends the stream below. */
    const guint64 stop = gst_util_uint64_scale_int_ceil(
        self->segment.stop, GST_AUDIO_INFO_RATE(&self->info), GST_SECOND);
    frames = stop > first ? MIN(frames, stop - first) : 0;
  }
  const gint bpf = GST_AUDIO_INFO_BPF(&self->info);
  GstBuffer* buffer = gst_buffer_new_allocate(NULL, frames * (gsize)bpf, NULL);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  size_t made = 0;
  if (frames > 0) {
    made = GST_AUDIO_INFO_IS_FLOAT(&self->info)
               ? quavertone_render_float(self->song, (float*)map.data, frames)
               : quavertone_render_s16(self->song, (int16_t*)map.data, frames);
  }
  gst_buffer_unmap(buffer, &map);
  /* Reached when the song has ended, when the segment has, or when rendering failed; the empty
     buffer is dropped and the stream ends. */
  if (made == 0) {
    gst_buffer_unref(buffer);
    gst_pad_push_event(self->srcpad, gst_event_new_eos());
    gst_pad_pause_task(self->srcpad);
    return;
  }
  /* The last piece of a song can be shorter than the buffer, so its size is cut to the frames
     made. */
  gst_buffer_set_size(buffer, made * (gsize)bpf);
  GST_BUFFER_OFFSET(buffer) = first;
  GST_BUFFER_OFFSET_END(buffer) = first + made;
  GST_BUFFER_PTS(buffer) = frames_to_time(self, first);
  /* The difference of two rounded times, not a rounded length, so that buffers meet without gaps.
     At 48,000 Hz three full buffers last 85,333,333, 85,333,333 and 85,333,334 ns, which is
     exactly 256 ms. */
  GST_BUFFER_DURATION(buffer) = frames_to_time(self, first + made) - GST_BUFFER_PTS(buffer);
  if (self->discont) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    self->discont = FALSE;
  }
  GST_OBJECT_LOCK(self);
  /* The reported position is the end of the buffer about to be pushed, not what is being heard. */
  self->position_frames = first + made;
  GST_OBJECT_UNLOCK(self);
  /* The push takes over the buffer whatever it returns, so the buffer is not touched afterwards. */
  const GstFlowReturn ret = gst_pad_push(self->srcpad, buffer);
  if (ret != GST_FLOW_OK) {
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    /* GStreamer numbers its errors below EOS, but "not linked" lies above it and is named on its
       own. Flushing matches none of these: the task pauses silently, because a seek or a shutdown
       is under way. */
    if (ret == GST_FLOW_EOS || ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
      if (ret != GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(self, ret);
      gst_pad_push_event(self->srcpad, gst_event_new_eos());
    }
    gst_pad_pause_task(self->srcpad);
  }
}

/* Called from the thread that sent the seek. The event stays the caller's, and src_event releases
   it. */
static gboolean handle_seek(QuavertoneDec* self, GstEvent* event) {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  /* The replay runs forwards at one speed, so other rates are refused instead of being played
     wrongly. */
  if (format != GST_FORMAT_TIME || rate != 1.0) {
    GST_DEBUG_OBJECT(self, "only seeks in time at normal speed");
    return FALSE;
  }
  GST_OBJECT_LOCK(self);
  const gboolean ready = self->rate > 0;
  GST_OBJECT_UNLOCK(self);
  if (!ready) return FALSE; /* the song is not open yet */

  const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  const guint32 seqnum = gst_event_get_seqnum(event);
  /* The flush start comes before the stream lock is asked for: it frees a push that is blocked
     downstream, and src_loop holds the lock during that push. The seek's sequence number lets the
     application match the flushes to it. */
  if (flush) {
    GstEvent* flush_start = gst_event_new_flush_start();
    gst_event_set_seqnum(flush_start, seqnum);
    gst_pad_push_event(self->srcpad, flush_start);
  }
  /* Pausing alone does not wait for the turn in progress; taking the lock does. After both,
     nothing else is using the song or the segment. */
  gst_pad_pause_task(self->srcpad);
  GST_PAD_STREAM_LOCK(self->srcpad);
  if (flush) {
    GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush_stop, seqnum);
    gst_pad_push_event(self->srcpad, flush_stop);
  }
  gboolean update;
  gst_segment_do_seek(&self->segment, rate, format, flags, start_type, (guint64)start, stop_type,
                      (guint64)stop, &update);
  /* The frame at or after the time asked for, and the segment begins exactly there. */
  const gint out_rate = GST_AUDIO_INFO_RATE(&self->info);
  /* At 48,000 Hz a seek to 100,000 ns is frame 4.8, so frame 5 is taken and the segment starts at
     104,166 ns. */
  guint64 frame = gst_util_uint64_scale_int_ceil(self->segment.position, out_rate, GST_SECOND);
  quavertone_seek(self->song, frame);
  /* Read back because the library stops at the song's last frame when asked for one beyond it; the
     next turn then renders nothing and ends the stream. */
  frame = quavertone_tell(self->song);
  const GstClockTime at = frames_to_time(self, frame);
  /* The same conversion gives the first buffer its timestamp, so that buffer starts exactly at the
     segment's start. */
  self->segment.start = self->segment.position = self->segment.time = at;
  self->need_segment = TRUE;
  self->discont = TRUE;
  GST_OBJECT_LOCK(self);
  self->position_frames = frame;
  GST_OBJECT_UNLOCK(self);
  if (flags & GST_SEEK_FLAG_SEGMENT) {
    GST_DEBUG_OBJECT(self, "segment seeks play to the end of the segment as plain ones do");
  }
  /* The task may have paused itself at the end of the song, so it is started here in either case.
     Its first turn waits until the stream lock is released. */
  gst_pad_start_task(self->srcpad, (GstTaskFunction)src_loop, self->srcpad, NULL);
  GST_PAD_STREAM_UNLOCK(self->srcpad);
  return TRUE;
}

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  QuavertoneDec* self = QUAVERTONE_DEC(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    /* Handled or refused, the seek ends here and is not forwarded to the sink pad. */
    const gboolean done = handle_seek(self, event);
    gst_event_unref(event);
    return done;
  }
  return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
  QuavertoneDec* self = QUAVERTONE_DEC(parent);
  /* Copies the three values together, so that a total or position is not combined with the rate of
     another negotiation. */
  GST_OBJECT_LOCK(self);
  const gint rate = self->rate;
  const guint64 total = self->total_frames;
  const guint64 position = self->position_frames;
  GST_OBJECT_UNLOCK(self);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION:
    case GST_QUERY_POSITION: {
      GstFormat format;
      if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION) {
        gst_query_parse_duration(query, &format, NULL);
      } else {
        gst_query_parse_position(query, &format, NULL);
      }
      /* Before the song is open there is no rate to convert with, and the query goes to the
         default handler. GST_FORMAT_DEFAULT means frames for raw audio and needs no conversion. */
      if (rate == 0 || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT)) break;
      const guint64 frames = GST_QUERY_TYPE(query) == GST_QUERY_DURATION ? total : position;
      const gint64 value = format == GST_FORMAT_TIME
                               ? (gint64)gst_util_uint64_scale_int(frames, GST_SECOND, rate)
                               : (gint64)frames;
      if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION) {
        gst_query_set_duration(query, format, value);
      } else {
        gst_query_set_position(query, format, value);
      }
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
      if (format != GST_FORMAT_TIME) break;
      /* Before the song is open the answer is "not seekable", with -1 for an unknown end. */
      gst_query_set_seeking(
          query, format, rate > 0, 0,
          rate > 0 ? (gint64)gst_util_uint64_scale_int(total, GST_SECOND, rate) : -1);
      return TRUE;
    }
    default:
      break;
  }
  return gst_pad_query_default(pad, parent, query);
}

static gboolean src_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode,
                                  gboolean active) {
  (void)parent;
  if (mode != GST_PAD_MODE_PUSH) return FALSE;
  /* Stopping waits until src_loop has returned, which is what lets reset close the song
     afterwards. Activation starts nothing, because load starts the task once there is a song. */
  if (!active) return gst_pad_stop_task(pad);
  return TRUE;
}

/* Back to nothing loaded (READY). */
static void reset(QuavertoneDec* self) {
  /* Must not run beside either streaming thread: it closes the song without taking the stream
     lock. Closing a NULL song does nothing, so it can run with nothing loaded. */
  gst_adapter_clear(self->adapter);
  self->loaded = FALSE;
  quavertone_close(self->song);
  self->song = NULL;
  if (self->tags) gst_tag_list_unref(self->tags);
  self->tags = NULL;
  GST_OBJECT_LOCK(self);
  self->rate = 0;
  self->total_frames = 0;
  self->position_frames = 0;
  GST_OBJECT_UNLOCK(self);
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
  QuavertoneDec* self = QUAVERTONE_DEC(element);
  /* On the way up the clearing comes before the parent class activates the pads; on the way down
     it comes after the parent has deactivated them. */
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset(self);
  const GstStateChangeReturn ret =
      GST_ELEMENT_CLASS(quavertone_dec_parent_class)->change_state(element, transition);
  /* The pads are inactive now, so the task has stopped. */
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) reset(self);
  return ret;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  QuavertoneDec* self = QUAVERTONE_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_PASSES:
      /* A new value reaches the song at the next load; one that is already open keeps its
         settings. */
      self->passes = g_value_get_uint(value);
      break;
    case PROP_FADE:
      self->fade = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
      break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* param) {
  QuavertoneDec* self = QUAVERTONE_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_PASSES:
      g_value_set_uint(value, self->passes);
      break;
    case PROP_FADE:
      g_value_set_boolean(value, self->fade);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
      break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void finalize(GObject* object) {
  QuavertoneDec* self = QUAVERTONE_DEC(object);
  /* Covers an element whose song or tags are still held; after a reset both are NULL and there is
     just the adapter to release. */
  quavertone_close(self->song);
  if (self->tags) gst_tag_list_unref(self->tags);
  g_object_unref(self->adapter);
  G_OBJECT_CLASS(quavertone_dec_parent_class)->finalize(object);
}

static void quavertone_dec_class_init(QuavertoneDecClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  /* Both properties are marked as changeable up to the READY state, which fits load reading them
     once. GObject keeps passes within the range given here. */
  g_object_class_install_property(
      object_class, PROP_PASSES,
      g_param_spec_uint("passes", "Passes", "Times through the song before it ends", 1, MOST_PASSES,
                        DEFAULT_PASSES,
                        G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
  g_object_class_install_property(
      object_class, PROP_FADE,
      g_param_spec_boolean(
          "fade", "Fade", "Fade out after the last pass (off: end where the song loops)",
          DEFAULT_FADE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
  element_class->change_state = change_state;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, "HSC song decoder", "Codec/Decoder/Audio",
      "Plays HSC AdLib tracker songs on an emulated OPL2 (YM3812) chip with libquavertone",
      "Quavertone team <quavertone@localhost>");
  GST_DEBUG_CATEGORY_INIT(quavertone_dec_debug, "quavertonedec", 0, "HSC song decoder");
}

static void quavertone_dec_init(QuavertoneDec* self) {
  /* GObject has zeroed the instance, so song and tags start as NULL, and loaded and rate as 0. The
     fields set below are those that need something else. */
  self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_chain_function(self->sinkpad, sink_chain);
  gst_pad_set_event_function(self->sinkpad, sink_event);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
  self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_set_event_function(self->srcpad, src_event);
  gst_pad_set_query_function(self->srcpad, src_query);
  gst_pad_set_activatemode_function(self->srcpad, src_activate_mode);
  gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
  self->adapter = gst_adapter_new();
  self->passes = DEFAULT_PASSES;
  self->fade = DEFAULT_FADE;
  gst_audio_info_init(&self->info);
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
}
