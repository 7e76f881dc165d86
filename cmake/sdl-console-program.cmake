# SDL's MinGW flags (sdl2.pc, sdl2-config) rename main to SDL_main, link
# SDL2main's WinMain in its place and make the program a GUI-subsystem one
# (-mwindows). Velodial's programs keep their own main and stay console
# programs: their messages are their interface, and a GUI-subsystem program
# prints nothing in a console. This drops those flags from an SDL target.
function(velodial_keep_console_program target)
  get_target_property(options ${target} INTERFACE_COMPILE_OPTIONS)
  if(options)
    list(FILTER options EXCLUDE REGEX "^-Dmain=SDL_main$")
    set_property(TARGET ${target} PROPERTY INTERFACE_COMPILE_OPTIONS ${options})
  endif()
  get_target_property(definitions ${target} INTERFACE_COMPILE_DEFINITIONS)
  if(definitions)
    list(FILTER definitions EXCLUDE REGEX "^main=SDL_main$")
    set_property(TARGET ${target} PROPERTY INTERFACE_COMPILE_DEFINITIONS ${definitions})
  endif()
  get_target_property(libraries ${target} INTERFACE_LINK_LIBRARIES)
  if(libraries)
    list(FILTER libraries EXCLUDE REGEX "(^|[/\\\\])(lib)?SDL2main(\\.a|\\.lib)?$|^-lSDL2main$|^-mwindows$")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${libraries})
  endif()
  get_target_property(link_options ${target} INTERFACE_LINK_OPTIONS)
  if(link_options)
    list(FILTER link_options EXCLUDE REGEX "^-mwindows$")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_OPTIONS ${link_options})
  endif()
  # SDL must not look for SDL_main where its headers are included.
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SDL_MAIN_HANDLED)
endfunction()
