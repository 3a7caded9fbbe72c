// A text field in the real window: the entry floated over it draws the text,
// so the canvas under the entry shows no text of its own, neither the text
// the field had before its entry existed nor any text replaced since.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include "app/ui/root_view.hpp"
#include "app/ui/widgets.hpp"
#include "session.hpp"

namespace zepo::test {
namespace {

using namespace zepo::ui;

void pumpFor(int ms) {
  auto end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

// Pixels of the painted canvas inside `r` that are not the black background.
int inkInside(const Image& frame, const Rect& r) {
  int ink = 0;
  for (int y = int(r.top); y < int(r.bottom()); ++y)
    for (int x = int(r.left); x < int(r.right()); ++x) {
      const Color c = frame.pixel(x, y);
      if (c.red() + c.green() + c.blue() > 60) ++ink;
    }
  return ink;
}

TEST(RootViewTextField, TheCanvasUnderTheEntryKeepsNoOldText) {
  if (!processSession()) GTEST_SKIP() << "no private session (dbus-daemon, Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  RootView::initToolkit();

  TextField::Options opt;
  opt.style = TextStyle{}.with(20, 400, Color(0xFFFFFFFF));
  auto field = make<TextField>(opt);
  field->setText("anna.trial");  // pre-filled before the window exists
  auto fieldBox = make<SizedBox>(300.0, 44.0, field);
  auto root = make<Stack>(std::vector<NodePtr>{make<Positioned>(Positioned::Edges{100, 100, {}, {}, {}, {}}, fieldBox)});

  auto* window = new Gtk::Window();
  window->set_default_size(640, 480);
  auto* view = Gtk::manage(new RootView());
  view->setRoot(root);
  window->add(*view);
  view->show();
  gtk_widget_realize(GTK_WIDGET(view->gobj()));
  pumpFor(50);
  window->show();
  ASSERT_TRUE(waitFor([&] {
    pumpFor(10);
    return window->get_mapped() && view->get_allocated_width() == 640 && field->entry != nullptr;
  }, 5000));
  pumpFor(150);
  const Rect box(100, 100, 300, 44);
  EXPECT_EQ(inkInside(view->snapshot(), box), 0) << "the text painted before the entry existed stayed";

  // Typed over, and replaced by code: still only the entry's own text.
  auto* entry = static_cast<Gtk::Entry*>(field->entry);
  entry->set_text("anna");
  pumpFor(150);
  EXPECT_EQ(field->text(), "anna");
  EXPECT_EQ(inkInside(view->snapshot(), box), 0);
  field->setText("anna.trial.two");
  pumpFor(150);
  EXPECT_EQ(entry->get_text(), "anna.trial.two");
  EXPECT_EQ(inkInside(view->snapshot(), box), 0);
  delete window;
}

}  // namespace
}  // namespace zepo::test
