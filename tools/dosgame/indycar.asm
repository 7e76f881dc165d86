; INDYCAR.COM: a stand-in for the game inside the real emulator. It shows
; pictures that the host prepared (tools/dosgame/vga_picture.h) in VGA mode
; 13h and answers the game's keys the way the bundled demo game does:
;
;   a    shift up (to sixth at most)       z   shift down (to neutral, 0)
;   v    in-car view <-> chase view        Esc back to DOS
;
; Pictures, in the current directory: G0.PIC to G6.PIC, the in-car view in
; each gear, and CHASE.PIC. Each holds the 256 palette entries (red, green,
; blue, 6 bits each: 768 bytes) and then the 320 x 200 pixels, one palette
; index each, row by row.
;
; What it did goes to INDYCAR.LOG, one line per event ("ready", "shift up",
; "gear 4", "view chase"), the file opened and closed for every line so that
; the host sees each line as soon as it is written. A picture is on the screen
; before the line that names its gear or view is written.
;
; The command line names the gear to start in (one digit, 1 when none), or
; holds an S: then the program plays a session instead, S000.PIC, S001.PIC,
; ... (as many as there are, up to S999.PIC) one after another, each for
; SESSION_RETRACES frames, and logs "session end" once the last one has shown
; its time; it then stays on the last one and answers the keys as above.
; "ready" comes once the first one shows. Each is read from the disk when its
; turn comes: a session's pictures together are far more than a program's
; 640 KB of memory.
;
; Build: nasm -f bin -o INDYCAR.COM indycar.asm

        cpu     8086
        org     100h

PICTURE_BYTES   equ     320 * 200
PALETTE_BYTES   equ     256 * 3
TOP_GEAR        equ     6
SETTLE_RETRACES equ     20              ; about 0.3 s at 70 frames a second
SESSION_RETRACES equ    14              ; 0.2 s: several of Velodial's ticks

start:
        cld
        ; The command tail: the start gear's digit, or S for a session.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.scan:  jcxz    .parsed
        lodsb
        dec     cx
        cmp     al, 'S'
        je      .session
        cmp     al, 's'
        je      .session
        cmp     al, '0'
        jb      .scan
        cmp     al, '0' + TOP_GEAR
        ja      .scan
        sub     al, '0'
        mov     [gear], al
        jmp     .scan
.session:
        mov     byte [session], 1
        jmp     .scan
.parsed:
        mov     ax, 0013h               ; 320 x 200, 256 colours
        int     10h
        ; The emulator takes up a new mode a little later (a few of its
        ; milliseconds), and with its OpenGL outputs in a new window: "ready"
        ; waits until that is done, so that the window shown then is the one
        ; that stays.
        mov     cx, SETTLE_RETRACES
        call    wait_retraces
        cmp     byte [session], 0
        jne     play_session
        call    show
        jc      failed
        mov     si, ready_text
        call    log_line

keys:   xor     ah, ah                  ; wait for a key: AL = its character
        int     16h
        cmp     al, 27
        je      quit
        cmp     al, 'a'
        je      shift_up
        cmp     al, 'z'
        je      shift_down
        cmp     al, 'v'
        je      toggle_view
        jmp     keys                    ; every other key is not the game's

shift_up:
        mov     si, shift_up_text
        cmp     byte [gear], TOP_GEAR
        jae     shifted                 ; sixth is the top: said, not changed
        inc     byte [gear]
        jmp     shifted
shift_down:
        mov     si, shift_down_text
        cmp     byte [gear], 0
        je      shifted
        dec     byte [gear]
shifted:
        call    log_line                ; the key, then the gear once it shows
        call    show
        jc      failed
        mov     al, [gear]
        add     al, '0'
        mov     [gear_digit], al
        mov     si, gear_text
        call    log_line
        jmp     keys

toggle_view:
        xor     byte [chase], 1
        call    show
        jc      failed
        mov     si, view_cockpit_text
        cmp     byte [chase], 0
        je      .said
        mov     si, view_chase_text
.said:  call    log_line
        jmp     keys

; The session: every picture in turn, from the first, which must be there.
play_session:
        mov     dx, session_name
        call    show_file
        jc      failed
        mov     si, ready_text
        call    log_line
.next:  mov     cx, SESSION_RETRACES
        call    wait_retraces
        mov     si, session_name + 3    ; the number's units, then tens, hundreds
.carry: inc     byte [si]
        cmp     byte [si], '9'
        jbe     .counted
        mov     byte [si], '0'
        dec     si
        cmp     si, session_name
        jne     .carry
        jmp     .over                   ; past S999.PIC
.counted:
        mov     dx, session_name
        call    show_file
        jnc     .next
        cmp     word [handle], 0        ; opened but short: a broken session
        jne     failed
.over:  mov     si, session_end_text
        call    log_line
        jmp     keys

failed: mov     ax, 0003h               ; text mode, for the message
        int     10h
        mov     si, cannot_read_text
        call    log_line
        mov     dx, cannot_read_text    ; and on the screen
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

quit:   mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h

; Shows the picture of the current view and gear. Carry set when its file
; cannot be read whole; cannot_read_text then names it.
show:
        mov     dx, chase_name
        cmp     byte [chase], 0
        jne     show_file
        mov     al, [gear]
        add     al, '0'
        mov     [gear_name + 1], al
        mov     dx, gear_name
        ; falls through

; Shows the picture file named at DX. Carry set when it cannot be read
; whole; cannot_read_text then names it, and the handle is 0 when the file
; could not even be opened. Pixels and palette change together during one
; vertical retrace, before the screen is drawn again: no frame shows half of
; one picture, or one picture in the other's colours.
show_file:
        mov     word [handle], 0
        mov     si, dx
        mov     di, cannot_read_name
.copy:  lodsb
        test    al, al
        jz      .copied
        stosb
        jmp     .copy
.copied:
        mov     al, '$'
        stosb
        mov     ax, 3D00h               ; open for reading
        int     21h
        jc      .done
        mov     [handle], ax
        mov     bx, ax
        mov     ah, 3Fh                 ; the palette
        mov     cx, PALETTE_BYTES
        mov     dx, palette
        int     21h
        jc      .close
        cmp     ax, PALETTE_BYTES
        jne     .short
        mov     cx, 1                   ; at the start of a retrace
        call    wait_retraces
        mov     bx, [handle]
        push    ds                      ; the pixels, straight into video memory
        mov     ax, 0A000h
        mov     ds, ax
        mov     ah, 3Fh
        mov     cx, PICTURE_BYTES
        xor     dx, dx
        int     21h
        pop     ds
        jc      .close
        cmp     ax, PICTURE_BYTES
        jne     .short
        push    ds                      ; all 256 DAC registers from ES:DX
        pop     es
        mov     ax, 1012h
        xor     bx, bx
        mov     cx, 256
        mov     dx, palette
        int     10h
        clc
        jmp     .close
.short: stc
.close: pushf
        mov     bx, [handle]
        mov     ah, 3Eh
        int     21h
        popf
.done:  ret

; Waits until CX vertical retraces have begun (input status, port 3DAh,
; bit 3).
wait_retraces:
        mov     dx, 3DAh
.inside:
        in      al, dx                  ; out of the retrace first
        test    al, 8
        jnz     .inside
.outside:
        in      al, dx
        test    al, 8
        jz      .outside
        loop    .inside
        ret

; Appends the line at SI (ended by '$') and CR LF to the log.
log_line:
        push    si
        mov     di, si                  ; its length
.len:   cmp     byte [di], '$'
        je      .measured
        inc     di
        jmp     .len
.measured:
        sub     di, si
        mov     ax, 3D01h               ; open for writing
        mov     dx, log_name
        int     21h
        jnc     .opened
        mov     ah, 3Ch                 ; not there yet: create it
        xor     cx, cx
        int     21h
        jc      .done
.opened:
        mov     bx, ax
        mov     ax, 4202h               ; to its end
        xor     cx, cx
        xor     dx, dx
        int     21h
        mov     ah, 40h
        mov     cx, di
        pop     dx
        push    dx
        int     21h
        mov     ah, 40h
        mov     cx, 2
        mov     dx, crlf
        int     21h
        mov     ah, 3Eh
        int     21h
.done:  pop     si
        ret

gear            db      1
chase           db      0
session         db      0
handle          dw      0
gear_name       db      'G0.PIC', 0
chase_name      db      'CHASE.PIC', 0
session_name    db      'S000.PIC', 0
log_name        db      'INDYCAR.LOG', 0
crlf            db      13, 10
ready_text      db      'ready$'
shift_up_text   db      'shift up$'
shift_down_text db      'shift down$'
gear_text       db      'gear '
gear_digit      db      '0$'
view_cockpit_text db    'view cockpit$'
view_chase_text db      'view chase$'
session_end_text db     'session end$'
cannot_read_text db     'cannot read '
cannot_read_name times 16 db 0

palette:        ; PALETTE_BYTES, past the end of the file
