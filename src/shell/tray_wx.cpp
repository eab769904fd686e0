// The tray on Windows: wxTaskBarIcon in the notification area. Not built on
// Linux, where the StatusNotifierItem tray (tray_gtk.cpp) is used instead.
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/taskbar.h>

#include <string>

#include "shell/tray.hpp"

namespace duvovu::shell {
namespace {

class WxTray final : public Tray, public wxTaskBarIcon {
 public:
  explicit WxTray(std::function<void(std::string_view)> on_item) : on_item_(std::move(on_item)) {
    // Left and right click open the same menu.
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { open_menu(); });
    Bind(wxEVT_TASKBAR_RIGHT_DOWN, [this](wxTaskBarIconEvent&) { open_menu(); });
  }
  ~WxTray() override { RemoveIcon(); }

 private:
  void open_menu() {
    wxMenu menu;
    for (std::size_t i = 0; i < kTrayItems.size(); ++i) {
      const auto& item = kTrayItems[i];
      menu.Append(static_cast<int>(wxID_HIGHEST + 1 + i), wxString::FromUTF8(item.text.data(), item.text.size()));
    }
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
      const auto index = static_cast<std::size_t>(event.GetId() - wxID_HIGHEST - 1);
      if (index < kTrayItems.size() && on_item_) on_item_(kTrayItems[index].id);
    });
    PopupMenu(&menu);
  }

  std::function<void(std::string_view)> on_item_;
};

}  // namespace

Result<std::unique_ptr<Tray>> create_tray(std::span<const unsigned char> icon_png, std::string_view tooltip,
                                          std::function<void(std::string_view id)> on_item) {
  wxMemoryInputStream stream(icon_png.data(), icon_png.size());
  wxImage image(stream, wxBITMAP_TYPE_PNG);
  if (!image.IsOk()) return fail("the tray icon image cannot be read");
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(image));
  auto tray = std::make_unique<WxTray>(std::move(on_item));
  if (!tray->SetIcon(icon, wxString::FromUTF8(tooltip.data(), tooltip.size()))) return fail("cannot create the tray icon");
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace duvovu::shell
