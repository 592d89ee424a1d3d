#include "platform/linux/desktop/x11_frame_source.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace larkpin::platform::linux_desktop {

namespace {

struct PixelFormat {
  std::uint8_t bits_per_pixel = 0;
  std::uint8_t scanline_pad = 32;
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
};

std::optional<PixelFormat> pixel_format(const X11Connection& x, std::uint8_t depth, xcb_visualid_t visual) {
  PixelFormat f;
  const xcb_setup_t* setup = xcb_get_setup(x.get());
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      f.bits_per_pixel = it.data->bits_per_pixel;
      f.scanline_pad = it.data->scanline_pad;
    }
  }
  if (f.bits_per_pixel == 0) return std::nullopt;
  const xcb_visualid_t wanted = visual != XCB_NONE ? visual : x.screen()->root_visual;
  for (auto d = xcb_screen_allowed_depths_iterator(x.screen()); d.rem > 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == wanted) {
        f.red_mask = v.data->red_mask;
        f.green_mask = v.data->green_mask;
        f.blue_mask = v.data->blue_mask;
      }
    }
  }
  if (f.red_mask == 0 || f.green_mask == 0 || f.blue_mask == 0) return std::nullopt;
  return f;
}

int shift_of(std::uint32_t mask) { return mask == 0 ? 0 : __builtin_ctz(mask); }

std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  const std::uint32_t value = (pixel & mask) >> shift_of(mask);
  const std::uint32_t max = mask >> shift_of(mask);
  return static_cast<std::uint8_t>(max == 255 ? value : (value * 255 + max / 2) / max);
}

std::size_t row_stride(const PixelFormat& f, std::uint16_t width) {
  const std::size_t pad = f.scanline_pad / 8;
  return (std::size_t{width} * (f.bits_per_pixel / 8) + pad - 1) / pad * pad;
}

// Rows the server sends as the B G R X of a BgrxImage.
bool native_bgrx(const PixelFormat& f, bool lsb_first) {
  return f.bits_per_pixel == 32 && lsb_first && f.red_mask == 0xFF0000 && f.green_mask == 0xFF00 &&
         f.blue_mask == 0xFF;
}

// Copies ZPixmap rows into the B G R X image.
bool convert_rows(const std::uint8_t* data, const PixelFormat& f, bool lsb_first, std::uint16_t width,
                  std::uint16_t height, BgrxImage& image, std::uint32_t dx, std::uint32_t dy) {
  const std::size_t bytes_per_pixel = f.bits_per_pixel / 8;
  if (bytes_per_pixel != 4 && bytes_per_pixel != 2) return false;
  const std::size_t stride = row_stride(f, width);
  const bool native = native_bgrx(f, lsb_first);
  for (std::uint16_t row = 0; row < height; ++row) {
    const std::uint8_t* src = data + stride * row;
    std::uint8_t* dst = image.bytes.data() + ((std::size_t{dy} + row) * image.width + dx) * 4;
    if (native) {
      std::memcpy(dst, src, std::size_t{width} * 4);
      continue;
    }
    for (std::uint16_t col = 0; col < width; ++col) {
      const std::uint8_t* p = src + col * bytes_per_pixel;
      std::uint32_t pixel = 0;
      for (std::size_t k = 0; k < bytes_per_pixel; ++k) {
        const std::size_t shift = lsb_first ? 8 * k : 8 * (bytes_per_pixel - 1 - k);
        pixel |= std::uint32_t{p[k]} << shift;
      }
      dst[col * 4 + 0] = channel(pixel, f.blue_mask);
      dst[col * 4 + 1] = channel(pixel, f.green_mask);
      dst[col * 4 + 2] = channel(pixel, f.red_mask);
      dst[col * 4 + 3] = 0;
    }
  }
  return true;
}

struct Clip {
  std::int32_t left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
};

Clip intersect(const ScreenRect& a, const ScreenRect& b) {
  return Clip{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// A rectangle that lies wholly within `bounds` and that one read can take.
bool lies_within(const ScreenRect& area, const ScreenRect& bounds) {
  const std::int64_t w = std::int64_t{area.right} - area.left;
  const std::int64_t h = std::int64_t{area.bottom} - area.top;
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
  const Clip clip = intersect(area, bounds);
  return clip.left == area.left && clip.top == area.top && clip.right == area.right && clip.bottom == area.bottom;
}

std::expected<BgrxImage, GrabFailure> black_image(const ScreenRect& area) {
  const std::int64_t w = std::int64_t{area.right} - area.left;
  const std::int64_t h = std::int64_t{area.bottom} - area.top;
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return std::unexpected(GrabFailure::NoBuffer);
  try {
    BgrxImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.bytes.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    return image;
  } catch (const std::bad_alloc&) {
    return std::unexpected(GrabFailure::NoBuffer);
  }
}

}  // namespace

X11FrameSource::X11FrameSource(std::string display_name, ScreenReadout readout)
    : display_name_(std::move(display_name)), readout_(readout) {}

void X11FrameSource::prepare() {
  std::call_once(set_up_, [this] { set_up(); });
}

bool X11FrameSource::connected() {
  prepare();
  return x_->ok();
}

bool X11FrameSource::uses_shared_memory() {
  prepare();
  return shm_available_;
}

bool X11FrameSource::uses_composite() {
  prepare();
  return composite_available_;
}

void X11FrameSource::set_up() {
  x_.emplace(display_name_);
  if (!x_->ok()) return;
  if (readout_ == ScreenReadout::SharedMemoryWhenAvailable) {
    XcbReply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(x_->get(), xcb_shm_query_version(x_->get()), nullptr));
    shm_available_ = shm != nullptr;
  }
  XcbReply<xcb_composite_query_version_reply_t> composite(xcb_composite_query_version_reply(
      x_->get(), xcb_composite_query_version(x_->get(), 0, 4), nullptr));
  if (composite && (composite->major_version > 0 || composite->minor_version >= 2)) {
    auto cookie =
        xcb_composite_redirect_subwindows_checked(x_->get(), x_->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(x_->get(), cookie));
    composite_available_ = error == nullptr;
  }
}

X11FrameSource::~X11FrameSource() {
  std::lock_guard lock(mutex_);
  release_segment();
}

bool X11FrameSource::ensure_segment(std::size_t size) {
  if (segment_.address != nullptr && segment_.size >= size) return true;
  release_segment();
  const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shmid < 0) return false;
  void* address = shmat(shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(shmid, IPC_RMID, nullptr);
    return false;
  }
  const xcb_shm_seg_t id = xcb_generate_id(x_->get());
  XcbReply<xcb_generic_error_t> error(
      xcb_request_check(x_->get(), xcb_shm_attach_checked(x_->get(), id, static_cast<std::uint32_t>(shmid), 0)));
  // Marked for removal at once: the segment goes away with its last user,
  // even if this process dies.
  shmctl(shmid, IPC_RMID, nullptr);
  if (error) {
    shmdt(address);
    return false;
  }
  segment_ = Segment{id, address, size};
  return true;
}

void X11FrameSource::release_segment() {
  // A segment exists only once the source is set up.
  if (segment_.address == nullptr) return;
  if (x_->ok()) xcb_shm_detach(x_->get(), segment_.id);
  xcb_flush(x_->get());
  shmdt(segment_.address);
  segment_ = Segment{};
}

struct X11FrameSource::ServerRows {
  const std::uint8_t* data;
  PixelFormat format;
  bool lsb_first;
};

struct X11FrameSource::WindowSource {
  xcb_window_t top_level;
  xcb_visualid_t visual;
  ScreenRect outer;
};

std::expected<void, GrabFailure> X11FrameSource::read_rows(xcb_drawable_t drawable, xcb_visualid_t visual,
                                                           std::int16_t x, std::int16_t y, std::uint16_t width,
                                                           std::uint16_t height,
                                                           FunctionRef<bool(const ServerRows&)> use) {
  const bool lsb_first = xcb_get_setup(x_->get())->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  if (shm_available_) {
    std::lock_guard lock(mutex_);
    if (ensure_segment(std::size_t{width} * height * 4)) {
      auto cookie = xcb_shm_get_image(x_->get(), drawable, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                      segment_.id, 0);
      XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(x_->get(), cookie, nullptr));
      if (!reply) return std::unexpected(GrabFailure::Rejected);
      const auto format = pixel_format(*x_, reply->depth, reply->visual != XCB_NONE ? reply->visual : visual);
      if (!format) return std::unexpected(GrabFailure::NoContext);
      if (!use(ServerRows{static_cast<const std::uint8_t*>(segment_.address), *format, lsb_first})) {
        return std::unexpected(GrabFailure::NoContext);
      }
      return {};
    }
    // A display that cannot share memory (a remote one) is read the plain way.
    shm_available_ = false;
  }
  auto cookie = xcb_get_image(x_->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, ~0u);
  XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(x_->get(), cookie, nullptr));
  if (!reply) return std::unexpected(GrabFailure::Rejected);
  const auto format = pixel_format(*x_, reply->depth, reply->visual != XCB_NONE ? reply->visual : visual);
  if (!format) return std::unexpected(GrabFailure::NoContext);
  if (!use(ServerRows{xcb_get_image_data(reply.get()), *format, lsb_first})) {
    return std::unexpected(GrabFailure::NoContext);
  }
  return {};
}

std::expected<void, GrabFailure> X11FrameSource::read_into(xcb_drawable_t drawable, xcb_visualid_t visual,
                                                           std::int16_t x, std::int16_t y, std::uint16_t width,
                                                           std::uint16_t height, BgrxImage& image,
                                                           std::uint32_t dx, std::uint32_t dy) {
  return read_rows(drawable, visual, x, y, width, height, [&](const ServerRows& rows) {
    return convert_rows(rows.data, rows.format, rows.lsb_first, width, height, image, dx, dy);
  });
}

std::expected<void, GrabFailure> X11FrameSource::read_lent(xcb_drawable_t drawable, xcb_visualid_t visual,
                                                           std::int16_t x, std::int16_t y, std::uint16_t width,
                                                           std::uint16_t height, LentPixels use) {
  std::optional<GrabFailure> no_memory;
  auto read = read_rows(drawable, visual, x, y, width, height, [&](const ServerRows& rows) {
    const std::size_t bytes = std::size_t{width} * height * 4;
    if (native_bgrx(rows.format, rows.lsb_first) && row_stride(rows.format, width) == std::size_t{width} * 4) {
      use(BgrxView{width, height, std::span<const std::uint8_t>(rows.data, bytes)});
      return true;
    }
    // Another layout is converted first.
    BgrxImage image{width, height, {}};
    try {
      image.bytes.resize(bytes);
    } catch (const std::bad_alloc&) {
      no_memory = GrabFailure::NoBuffer;
      return true;
    }
    if (!convert_rows(rows.data, rows.format, rows.lsb_first, width, height, image, 0, 0)) return false;
    use(view_of(image));
    return true;
  });
  if (read && no_memory) return std::unexpected(*no_memory);
  return read;
}

std::expected<BgrxImage, GrabFailure> X11FrameSource::grab_display(ScreenRect area) {
  prepare();
  if (!x_->ok()) return std::unexpected(GrabFailure::ScreenUnavailable);
  auto image = black_image(area);
  if (!image) return image;
  const xcb_screen_t* s = x_->screen();
  const Clip clip = intersect(area, ScreenRect{0, 0, s->width_in_pixels, s->height_in_pixels});
  if (clip.empty()) return image;
  auto read = read_into(x_->root(), s->root_visual, static_cast<std::int16_t>(clip.left),
                        static_cast<std::int16_t>(clip.top), static_cast<std::uint16_t>(clip.right - clip.left),
                        static_cast<std::uint16_t>(clip.bottom - clip.top), *image,
                        static_cast<std::uint32_t>(clip.left - area.left),
                        static_cast<std::uint32_t>(clip.top - area.top));
  if (!read) return std::unexpected(read.error());
  return image;
}

std::expected<void, GrabFailure> X11FrameSource::lend_display(ScreenRect area, LentPixels use) {
  prepare();
  if (!x_->ok()) return std::unexpected(GrabFailure::ScreenUnavailable);
  const xcb_screen_t* s = x_->screen();
  // Partly off the screen: black there, as the grabbed image has it.
  if (!lies_within(area, ScreenRect{0, 0, s->width_in_pixels, s->height_in_pixels})) {
    return FrameSource::lend_display(area, use);
  }
  return read_lent(x_->root(), s->root_visual, static_cast<std::int16_t>(area.left),
                   static_cast<std::int16_t>(area.top), static_cast<std::uint16_t>(area.right - area.left),
                   static_cast<std::uint16_t>(area.bottom - area.top), use);
}

std::expected<X11FrameSource::WindowSource, GrabFailure> X11FrameSource::window_source(WindowHandle window) {
  if (window.value <= 0 || window.value > 0x1FFFFFFF) return std::unexpected(GrabFailure::Rejected);
  const auto top_level = x_->top_level_ancestor(static_cast<xcb_window_t>(window.value));
  if (!top_level) return std::unexpected(GrabFailure::Rejected);
  XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(x_->get(), xcb_get_window_attributes(x_->get(), *top_level), nullptr));
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::unexpected(GrabFailure::Rejected);
  const auto outer = x_->root_rect(*top_level, true);
  if (!outer) return std::unexpected(GrabFailure::Rejected);
  return WindowSource{*top_level, attributes->visual, *outer};
}

std::expected<BgrxImage, GrabFailure> X11FrameSource::render_window(WindowHandle window, ScreenRect area) {
  prepare();
  if (!x_->ok()) return std::unexpected(GrabFailure::ScreenUnavailable);
  const auto source = window_source(window);
  if (!source) return std::unexpected(source.error());
  const ScreenRect& outer = source->outer;
  auto image = black_image(area);
  if (!image) return image;
  const Clip clip = intersect(area, outer);
  if (clip.empty()) return image;
  const auto width = static_cast<std::uint16_t>(clip.right - clip.left);
  const auto height = static_cast<std::uint16_t>(clip.bottom - clip.top);
  const auto dx = static_cast<std::uint32_t>(clip.left - area.left);
  const auto dy = static_cast<std::uint32_t>(clip.top - area.top);

  if (composite_available_) {
    const xcb_pixmap_t pixmap = xcb_generate_id(x_->get());
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        x_->get(), xcb_composite_name_window_pixmap_checked(x_->get(), source->top_level, pixmap)));
    if (error) return std::unexpected(GrabFailure::Rejected);
    // The pixmap holds the window with its border, from the border's corner.
    auto read = read_into(pixmap, source->visual, static_cast<std::int16_t>(clip.left - outer.left),
                          static_cast<std::int16_t>(clip.top - outer.top), width, height, *image, dx, dy);
    xcb_free_pixmap(x_->get(), pixmap);
    xcb_flush(x_->get());
    if (!read) return std::unexpected(read.error());
    return image;
  }
  // Without Composite only what is on the screen can be read.
  const xcb_screen_t* s = x_->screen();
  const Clip on_screen = intersect(ScreenRect{clip.left, clip.top, clip.right, clip.bottom},
                                   ScreenRect{0, 0, s->width_in_pixels, s->height_in_pixels});
  if (on_screen.empty()) return image;
  auto read = read_into(x_->root(), s->root_visual, static_cast<std::int16_t>(on_screen.left),
                        static_cast<std::int16_t>(on_screen.top),
                        static_cast<std::uint16_t>(on_screen.right - on_screen.left),
                        static_cast<std::uint16_t>(on_screen.bottom - on_screen.top), *image,
                        static_cast<std::uint32_t>(on_screen.left - area.left),
                        static_cast<std::uint32_t>(on_screen.top - area.top));
  if (!read) return std::unexpected(read.error());
  return image;
}

std::expected<void, GrabFailure> X11FrameSource::lend_window(WindowHandle window, ScreenRect area, LentPixels use) {
  prepare();
  if (!x_->ok()) return std::unexpected(GrabFailure::ScreenUnavailable);
  const auto source = window_source(window);
  if (!source) return std::unexpected(source.error());
  // Partly outside the window, or read from the screen: as the grabbed image has it.
  if (!composite_available_ || !lies_within(area, source->outer)) return FrameSource::lend_window(window, area, use);
  const xcb_pixmap_t pixmap = xcb_generate_id(x_->get());
  XcbReply<xcb_generic_error_t> error(xcb_request_check(
      x_->get(), xcb_composite_name_window_pixmap_checked(x_->get(), source->top_level, pixmap)));
  if (error) return std::unexpected(GrabFailure::Rejected);
  auto read = read_lent(pixmap, source->visual, static_cast<std::int16_t>(area.left - source->outer.left),
                        static_cast<std::int16_t>(area.top - source->outer.top),
                        static_cast<std::uint16_t>(area.right - area.left),
                        static_cast<std::uint16_t>(area.bottom - area.top), use);
  xcb_free_pixmap(x_->get(), pixmap);
  xcb_flush(x_->get());
  return read;
}

}  // namespace larkpin::platform::linux_desktop
