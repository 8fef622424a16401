// The page script's text, taken from page_script.js when the shell is built (NUL-terminated).
  .section .rodata
  .global tavlo_page_script_text
  .type tavlo_page_script_text, @object
tavlo_page_script_text:
  .incbin PAGE_SCRIPT_FILE
  .byte 0
  .size tavlo_page_script_text, . - tavlo_page_script_text
  .section .note.GNU-stack, "", @progbits
