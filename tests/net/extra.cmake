# The framed side of the development server runs in-process as the peer.
target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/apps/qel-devserver/framed_server.cpp)
target_link_libraries(${exe} PRIVATE CLI11::CLI11)
