# The browser client's three files as the program serves them, made from
# static/ into QUARROWIND_CLIENT_DIR when the build is configured: app.js
# gets the OPML size limit (QUARROWIND_MAX_OPML_BYTES) filled in, the other
# two are copied unchanged. A change to a file in static/ configures the
# build again before the next build step.
set(QUARROWIND_CLIENT_DIR ${PROJECT_BINARY_DIR}/client)
configure_file(${PROJECT_SOURCE_DIR}/static/index.html ${QUARROWIND_CLIENT_DIR}/index.html COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/static/app.css ${QUARROWIND_CLIENT_DIR}/app.css COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/static/app.js ${QUARROWIND_CLIENT_DIR}/app.js @ONLY)
set(QUARROWIND_CLIENT_FILES
    ${QUARROWIND_CLIENT_DIR}/index.html ${QUARROWIND_CLIENT_DIR}/app.css ${QUARROWIND_CLIENT_DIR}/app.js)
