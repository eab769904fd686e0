// Process-wide settings for GTK and WebKitGTK, made before the toolkit
// starts; the web processes inherit them.
#include <glib.h>

#include "shell/linux/web_engine_linux.hpp"

namespace duvovu::shell {

void prepare_web_engine() {
  // WebKitGTK's DMA-BUF renderer brings the web process down where no GPU
  // render node can be used (virtual machines, remote and headless X
  // servers), which leaves an empty window. One local page needs no GPU
  // buffers: shared-memory rendering works everywhere. A value the person
  // set explicitly is kept.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // The page's script is small and mostly waits: the interpreter runs it
  // well, and the web process then keeps no JIT code and compiler memory
  // (about 5 MiB less at idle). The web process inherits this.
  g_setenv("JSC_useJIT", "0", FALSE);
  // Our windows draw nothing with OpenGL, yet GTK sets up GLX when it opens
  // an X display, which loads the GL driver (Mesa's with LLVM, 15 MiB and
  // more) into a host that may never show a web view.
  g_setenv("GDK_GL", "disable", FALSE);
}

}  // namespace duvovu::shell
