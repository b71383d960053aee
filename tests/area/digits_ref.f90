! Independent extended-precision calculation of the area model for the small
! deck of digits_test.cpp: stored values REAL(4), every formula carried in
! REAL(10) (x87 extended).  It prints the bits of CONA, STABA and ROSEA of
! the two receptors that digits_test.cpp expects.  Not part of the build:
!   gfortran -O0 -ffp-contract=off -o digits_ref digits_ref.f90 && ./digits_ref
program ref
  implicit none
  integer, parameter :: XP = 10
  real(4) :: QA(50,50,2), HA(50,50), SUBANG(36,21), ANG(36)
  real(4) :: DTH, DINT, THETA, ANG0, DELR, RAT, CV, DRG, GXMIN, GXMAX, GYMAX, EPS, RAD
  integer :: NSUB, IMAX, JMAX, N1636, ISTEP(4), IOFF(4,5)
  real(4) :: U(6), UE(6), HL(6), HL8(6), XVA(6), HFAC(6), TAU(2), GB(2), FREQ(6,6,36)
  real(4) :: FAC, RCEPTZ, YD, YN, SQ2PI, UGFAC
  real(4) :: XR, YR, RARC(100), QARC(100,3), DECAY(2), WARNKM
  real(4) :: CONA(2), STABA(2,6), ROSEA(36,2)
  integer :: IARC1, MAXARC, NARC, IWARN, IDIR, I, J, N, L, M, K, IREC
  real(4) :: T
  real(4) :: RXS(2), RYS(2)
  data ISTEP /1,2,4,4/
  data IOFF /0,0,1,1, 0,1,0,1, 0,0,0,0, 1,1,1,1, 0,1,1,0/
  RAD = 57.2958; EPS = 1.0E-4; SQ2PI = 0.797885; UGFAC = 1.0E6
  N1636 = 16; DINT = 5.0; DELR = 250.0; RAT = 500.0; CV = 1.0
  ! the deck values, in float arithmetic as the fixture makes them
  DTH = 22.5
  ANG(1) = 0
  do N = 2, N1636
    ANG(N) = ANG(N-1) + DTH
  end do
  NSUB = int(DINT + 1.0)
  THETA = DTH / DINT
  ANG0 = 90.0 - DTH / 2.0
  do N = 1, N1636
    do J = 1, NSUB
      T = real(J-1) * THETA + (ANG0 - ANG(N))
      if (T < 0) T = T + 360.0
      SUBANG(N,J) = T / RAD
    end do
  end do
  DRG = DELR / (RAT * CV)
  QA = 0; HA = 1.0
  IMAX = 8; JMAX = 6
  do J = 1, JMAX
    do I = 1, IMAX
      QA(I,J,1) = real(I + 2*J) * 1.3E-7
      QA(I,J,2) = real(3*I + J) * 0.7E-7
      if (mod(I+J,3) == 0) QA(I,J,2) = 0
      if (mod(I*J,4) == 1) QA(I,J,1) = 0
      HA(I,J) = real(5 + I) + 0.5 * real(J)
    end do
  end do
  QA(2,2,:) = 0; HA(2,2) = 1.0
  QA(7,5,:) = 0; HA(7,5) = 1.0
  GXMIN = 0.5 - EPS
  GXMAX = real(IMAX) + 0.5 + EPS
  GYMAX = real(JMAX) + 0.5 + EPS
  FAC = 0.7; RCEPTZ = 1.8; YD = 0.9; YN = 1.2
  U = (/1.5, 2.5, 4.3, 6.8, 9.5, 12.5/)
  UE = (/0.07, 0.07, 0.10, 0.15, 0.35, 0.55/)
  HL = (/1600.0, 1400.0, 1200.0, 1000.0, 800.0, 600.0/)
  XVA = (/0.0, 100.0, 0.0, 350.0, 0.0, 20.0/)
  do K = 1, 6
    HL8(K) = 0.8 * HL(K)
    HFAC(K) = FAC + (1.0 - FAC) * 5.0 / U(K)
  end do
  GB = (/3.0, 999999.0/)
  do K = 1, 2
    TAU(K) = GB(K) * 3600.0 / 0.693
  end do
  do N = 1, N1636
    do M = 1, 6
      do L = 1, 6
        FREQ(L,M,N) = real(mod(L*7 + M*3 + N*5, 11)) * 0.001
      end do
    end do
  end do
  RXS = (/4.3, 4.5/); RYS = (/3.7, 2.5/)
  do IREC = 1, 2
    XR = RXS(IREC); YR = RYS(IREC)
    CONA = 0; STABA = 0; ROSEA = 0; IWARN = 0
    MAXARC = 40
    do IDIR = 1, N1636
      IARC1 = 1
      call CALQ
      call AREA
    end do
    write(*,'(A,I1)') 'receptor ', IREC
    write(*,'(2(1X,Z8.8))') CONA
    write(*,'(6(1X,Z8.8))') ((STABA(K,L), L=1,6), K=1,2)
    write(*,'(8(1X,Z8.8))') ((ROSEA(N,K), N=1,N1636), K=1,2)
  end do
contains
  subroutine SAMPLE(x, y, SMP)
    real(4), intent(in) :: x, y
    real(4), intent(out) :: SMP(3)
    integer :: ISQ, JSQ, IA, IB, NN, II, JJ, NH
    real(4) :: tx, ty
    logical :: onx, ony
    ISQ = int(x); JSQ = int(y)
    if (ISQ < 1) ISQ = 1
    if (JSQ < 1) JSQ = 1
    tx = real(real(x,XP) - ISQ - 0.5, 4)
    ty = real(real(y,XP) - JSQ - 0.5, 4)
    onx = abs(tx) <= EPS; ony = abs(ty) <= EPS
    if (onx .and. ony) then
      IA = 1; IB = 5
    else
      if (onx) then
        IA = 2
      else if (tx < 0) then
        IA = 3
      else
        IA = 4
      end if
      if (ony) then
        IB = 2
      else if (ty < 0) then
        IB = 3
      else
        IB = 4
      end if
    end if
    if (ISQ == IMAX) IA = 3
    if (JSQ == JMAX) IB = 3
    SMP = 0; NH = 0
    do NN = 1, 4
      II = ISQ + IOFF(NN,IA); JJ = JSQ + IOFF(NN,IB)
      SMP(1) = real(real(SMP(1),XP) + QA(II,JJ,1), 4)
      SMP(2) = real(real(SMP(2),XP) + QA(II,JJ,2), 4)
      if (HA(II,JJ) > 0.1) then
        SMP(3) = real(real(SMP(3),XP) + HA(II,JJ), 4)
        NH = NH + 1
      end if
    end do
    SMP(1) = real(real(SMP(1),XP) / 4, 4)
    SMP(2) = real(real(SMP(2),XP) / 4, 4)
    if (NH > 0) then
      SMP(3) = real(real(SMP(3),XP) / NH, 4)
    else
      SMP(3) = 1.0
    end if
  end subroutine

  subroutine CALQ
    real(4) :: RG, x, y, SMP(3)
    integer :: JR, MM, NHIT, KK
    logical :: centre
    NARC = 0
    do
      NARC = NARC + 1
      if (NARC >= 100) then
        NARC = 99
        RARC(100) = real(real(IARC1-1,XP) * DELR, 4)
        if (IWARN /= 1) then
          IWARN = 1
          WARNKM = real(real(RARC(100),XP) / 1000.0, 4)
        end if
        return
      end if
      QARC(NARC,:) = 0; QARC(NARC+1,:) = 0
      RARC(NARC) = real(real(IARC1-1,XP) * DELR, 4)
      RG = real(real(DRG,XP) * (IARC1-1), 4)
      MM = int(1 + real(RARC(NARC),XP) / 2500.0)
      if (MM > 4) MM = 4
      NHIT = 0
      centre = .false.
      do JR = 1, NSUB
        x = real(real(XR,XP) + real(RG,XP) * cos(real(SUBANG(IDIR,JR),XP)), 4)
        y = real(real(YR,XP) + real(RG,XP) * sin(real(SUBANG(IDIR,JR),XP)), 4)
        if (x > GXMAX .or. x < GXMIN .or. y > GYMAX .or. y < GXMIN) cycle
        call SAMPLE(x, y, SMP)
        if (RG <= 0) then
          QARC(NARC,1:3) = SMP(1:3)
          centre = .true.
          exit
        end if
        if (JR == 1 .or. JR == NSUB) then
          SMP(1) = real(real(SMP(1),XP) * 0.5, 4)
          SMP(2) = real(real(SMP(2),XP) * 0.5, 4)
        end if
        do KK = 1, 2
          QARC(NARC,KK) = real(real(QARC(NARC,KK),XP) + SMP(KK), 4)
        end do
        if (real(SMP(1),XP) + SMP(2) > 0) then
          QARC(NARC,3) = real(real(QARC(NARC,3),XP) + SMP(3), 4)
          NHIT = NHIT + 1
        end if
      end do
      if (.not. centre) then
        do KK = 1, 2
          QARC(NARC,KK) = real(real(QARC(NARC,KK),XP) / DINT, 4)
        end do
        if (NHIT > 0) then
          QARC(NARC,3) = real(real(QARC(NARC,3),XP) / NHIT, 4)
        else
          QARC(NARC,3) = 1.0
        end if
      end if
      IARC1 = IARC1 + ISTEP(MM)
      if (IARC1 > MAXARC + 1) exit
    end do
    RARC(NARC+1) = real(real(IARC1-1,XP) * DELR, 4)
  end subroutine

  real(4) function WIND(LL, MM, KK)
    integer, intent(in) :: LL, MM, KK
    real(4) :: ZR, TT
    integer :: P
    ZR = real(real(0.1,XP) * FAC * QARC(KK,3), 4)
    if (ZR < 0.1) ZR = 0.1
    WIND = real(real(U(MM),XP) * real(ZR,XP)**real(UE(LL),XP), 4)
    do P = 1, 2
      TT = real(real(WIND,XP) * TAU(P), 4)
      if (TT == 0) then
        DECAY(P) = 0
      else
        DECAY(P) = real(exp(real(RARC(KK),XP) / TT), 4)
      end if
    end do
  end function

  subroutine AREA
    real(4) :: WF, ACC(2), DRP, DRN, UEFF, X, SZ, HE, GQ, W, FF, V
    integer :: LL, MM, KK, K2, KMIX, P
    WF = YD
    do LL = 1, 6
      if (LL == 5) WF = YN
      do MM = 1, 6
        if (.not. (FREQ(LL,MM,IDIR) > 0)) cycle
        ACC = 0
        DRN = real(real(RARC(2),XP) - RARC(1), 4)
        KMIX = 0
        do KK = 1, NARC
          DRP = DRN
          DRN = real(real(RARC(KK+1),XP) - RARC(KK), 4)
          UEFF = WIND(LL, MM, KK)
          X = real(real(XVA(LL),XP) + RARC(KK), 4)
          SZ = real(real(0.2,XP) * X, 4)      ! scheme 1, curve 1
          if (SZ <= 0) cycle
          if (SZ >= HL8(LL)) then
            KMIX = KK
            exit
          end if
          HE = real(real(HFAC(MM),XP) * QARC(KK,3), 4)
          GQ = real(real(SQ2PI,XP) * 0.5 * (exp(-(0.5 * (real(HE,XP) + RCEPTZ)**2 / (real(SZ,XP)*SZ))) &
               + exp(-(0.5 * (real(HE,XP) - RCEPTZ)**2 / (real(SZ,XP)*SZ)))) / (real(UEFF,XP) * SZ), 4)
          if (KK == 1 .or. KK == NARC) then
            W = DRP
          else
            W = real(real(DRP,XP) + DRN, 4)
          end if
          do P = 1, 2
            if (DECAY(P) /= 0) ACC(P) = real(real(ACC(P),XP) + real(GQ,XP) * QARC(KK,P) * W / DECAY(P), 4)
          end do
        end do
        if (KMIX > 0) then
          do K2 = KMIX, NARC
            DRP = DRN
            DRN = real(real(RARC(K2+1),XP) - RARC(K2), 4)
            UEFF = WIND(LL, MM, K2)
            GQ = real(1.0 / (real(UEFF,XP) * HL(LL)), 4)
            if (K2 == 1 .or. K2 == NARC) then
              W = DRP
            else
              W = real(real(DRP,XP) + DRN, 4)
            end if
            do P = 1, 2
              if (DECAY(P) /= 0) ACC(P) = real(real(ACC(P),XP) + real(GQ,XP) * QARC(K2,P) * W / DECAY(P), 4)
            end do
          end do
        end if
        FF = real(real(UGFAC,XP) * WF * FREQ(LL,MM,IDIR), 4)
        do P = 1, 2
          V = real(real(FF,XP) * ACC(P), 4)
          ROSEA(IDIR,P) = real(real(ROSEA(IDIR,P),XP) + V, 4)
          STABA(P,LL) = real(real(STABA(P,LL),XP) + V, 4)
          CONA(P) = real(real(CONA(P),XP) + V, 4)
        end do
      end do
    end do
  end subroutine
end program
