# The layers of the tree, bottom to top. One line per layer:
#   qel_layer(<name> LINKS <layers directly below it> MEMBERS <paths>)
# A member is a folder ("support/": everything under it) or a file without
# its extension ("core/QELDef": core/QELDef.h and core/QELDef.cpp). A file
# belongs to the layer of its most specific member, so a new folder under a
# layer's folder joins that layer by itself.
#
# Every framework layer is a library, qel_<name>, linking only the layers it
# names. An include may go to its own layer or to any layer below it (the
# closure of LINKS); scripts/check-layers.py reads these lines and fails on
# any other. Where a lower layer needs something above it, it offers a hook
# that wiring/ fills.
qel_layer(engine     LINKS                       MEMBERS engine/)
qel_layer(native     LINKS                       MEMBERS native/)
qel_layer(base       LINKS engine native         MEMBERS core/QELDef core/Const core/Platform core/RunTime)
qel_layer(support    LINKS base                  MEMBERS support/)
qel_layer(core       LINKS support               MEMBERS core/)
qel_layer(download   LINKS core                  MEMBERS download/)
qel_layer(res        LINKS download              MEMBERS res/)
qel_layer(net        LINKS core                  MEMBERS net/)
qel_layer(platform   LINKS core                  MEMBERS platform/)
qel_layer(script     LINKS res net platform      MEMBERS script/)
qel_layer(widgets    LINKS script                MEMBERS widgets/)
qel_layer(render     LINKS widgets               MEMBERS render/)
qel_layer(loading_ui LINKS render                MEMBERS loading_ui/)
qel_layer(wiring     LINKS loading_ui            MEMBERS wiring/)
qel_layer(apps       LINKS wiring                MEMBERS apps/)
