#include "platform/ui/Widgets.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/ReplaceFile.h"
#include "platform/ThreadId.h"

namespace platform::ui {

namespace {

// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0: unused).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// UTF-8 to Windows-1252; characters it cannot hold and broken sequences
// become "?".
std::string Utf8ToCp1252(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const int len = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    uint32_t cp = len == 4 ? (b & 0x07u) : len == 3 ? (b & 0x0Fu) : (b & 0x1Fu);
    bool ok = len > 0 && i + static_cast<size_t>(len) <= in.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
      ok = (c & 0xC0u) == 0x80u;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (!ok) {
      out.push_back('?');
      ++i;
      continue;
    }
    i += static_cast<size_t>(len);
    char mapped = '?';
    if (cp >= 0xA0 && cp <= 0xFF) {
      mapped = static_cast<char>(cp);
    } else {
      for (int k = 0; k < 32; ++k) {
        if (kCp1252High[k] != 0 && kCp1252High[k] == cp) mapped = static_cast<char>(0x80 + k);
      }
    }
    out.push_back(mapped);
  }
  return out;
}

// Runs a widget's handler; what escapes it is shown to the user.
void RunHandler(const std::function<void()>& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  } catch (...) {
    ShowMessage("Unknown error");
  }
}

}  // namespace

// ---- Form

Form::Form(std::string caption, Bounds bounds) : caption_(std::move(caption)), bounds_(bounds) {
  CurrentBackend().FormCreated(*this);
}

Form::~Form() { CurrentBackend().FormDestroyed(*this); }

void Form::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Changed(Change::Caption);
}

void Form::SetBounds(Bounds bounds) {
  bounds_ = bounds;
  Changed(Change::Bounds);
}

void Form::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Changed(Change::Visibility);
}

void Form::BringToFront() { CurrentBackend().BringToFront(*this); }

void Form::PlaceTopMost() {
  band_ = Band::TopMost;
  CurrentBackend().PlaceTopMost(*this);
}

void Form::PlaceBottom() {
  band_ = Band::Normal;
  CurrentBackend().PlaceBottom(*this);
}

void Form::PlaceTopOfNormal() {
  band_ = Band::Normal;
  CurrentBackend().PlaceTopOfNormal(*this);
}

bool Form::Active() const { return CurrentBackend().IsActive(*this); }

WindowHandle Form::Handle() {
  if (handle_ == 0) handle_ = CurrentBackend().CreateHandle(*this);
  return handle_;
}

void Form::Close() {
  CloseAction action = CloseAction::Hide;
  if (OnClose) OnClose(action);
  if (action == CloseAction::Hide) Hide();
}

void Form::Changed(Change what) { CurrentBackend().FormChanged(*this, what); }

// ---- ListBox

ListBox::ListBox(Form& owner, Bounds bounds, int itemHeight)
    : owner_(owner), bounds_(bounds), itemHeight_(itemHeight > 0 ? itemHeight : 1) {}

void ListBox::Add(std::string line) {
  lines_.push_back(std::move(line));
  owner_.Changed(Change::Contents);
}

void ListBox::Clear() {
  lines_.clear();
  lines_.shrink_to_fit();
  topIndex_ = 0;
  owner_.Changed(Change::Contents);
}

void ListBox::SaveToFile(const std::string& path) const {
  std::string bytes;
  for (const auto& line : lines_) bytes.append(Utf8ToCp1252(line)).append("\r\n");
  if (!ReplaceFileContents(path, bytes)) {
    throw std::system_error(errno, std::generic_category(), "Cannot create file \"" + path + "\"");
  }
}

int ListBox::VisibleRows() const { return std::max(1, bounds_.height / itemHeight_); }

void ListBox::SetTopIndex(int index) {
  const int last = std::max(0, Count() - VisibleRows());
  topIndex_ = std::clamp(index, 0, last);
  owner_.Changed(Change::Contents);
}

// ---- Button, ToolButton

Button::Button(Form& owner, std::string caption, Bounds bounds)
    : owner_(owner), caption_(std::move(caption)), bounds_(bounds) {}

void Button::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  owner_.Changed(Change::Texts);
}

void Button::Click() { RunHandler(OnClick); }

ToolButton::ToolButton(Form& owner, Style style, std::string hint, int imageIndex)
    : owner_(owner), style_(style), hint_(std::move(hint)), imageIndex_(imageIndex) {}

void ToolButton::SetDown(bool down) {
  down_ = down;
  owner_.Changed(Change::Texts);
}

void ToolButton::Click() {
  if (style_ == Style::Separator) return;
  if (style_ == Style::Check) SetDown(!down_);
  RunHandler(OnClick);
}

// ---- SaveDialog

bool SaveDialog::Execute() {
  auto chosen = CurrentBackend().RunSaveDialog({title, fileName, filter, defaultExt});
  if (!chosen || chosen->empty()) return false;
  std::string name = std::move(*chosen);
  // A name typed without extension gets the default one; a point in a folder
  // name does not count.
  const auto slash = name.find_last_of('/');
  const auto base = slash == std::string::npos ? 0 : slash + 1;
  if (!defaultExt.empty() && name.find('.', base) == std::string::npos) name += "." + defaultExt;
  fileName = std::move(name);
  return true;
}

// ---- Timer

Timer::Timer(uint32_t intervalMs, bool enabled)
    : intervalMs_(intervalMs), enabled_(enabled), ownerThread_(CurrentThreadId()) {
  CurrentBackend().TimerChanged(*this);
}

Timer::~Timer() { CurrentBackend().TimerDestroyed(*this); }

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  CurrentBackend().TimerChanged(*this);
}

void Timer::Fire() {
  if (enabled_) RunHandler(OnTimer);
}

}  // namespace platform::ui
